#!/bin/sh
# Builds a small DASH presentation for tests that drive the real yt-dlp and
# FFmpeg: three H.264 video representations (360, 480 and 720 lines) and one
# AAC audio representation, each a whole progressive MP4 file, plus
# manifest.mpd that lists them. Beside it, two-second sets for the choice of
# streams, each a manifest of its own over shared files (see README.md):
# codecs.mpd, vertical.mpd, av1-top.mpd, opus-only.mpd and top-480.mpd; the
# wide families cinema.mpd (2.40:1) and wide.mpd (21:9), each with a VP9 above
# 1080; and muxed.mpd, streams that carry picture and sound together.
#
# Usage: make-media.sh OUTDIR
#
# Representation ids mimic YouTube's format ids (134/135/136 video, 140
# audio) so yt-dlp's temporary names look like the ones it produces for real
# links (NAME.f136.mp4.part and so on).
#
# Several test processes may call this at once for the same OUTDIR; a lock
# serialises them and a stamp file written last marks a complete set, so a
# later call returns at once and an interrupted run is simply redone.
set -eu

if [ $# -ne 1 ] || [ -z "$1" ]; then
    echo "usage: $0 OUTDIR" >&2
    exit 2
fi

outdir=$1
ffmpeg=${FFMPEG:-ffmpeg}
duration=8
# Bumped whenever the generated content changes, so stale sets are rebuilt.
recipe=8
page_id=aBc-12_xYz9
# Characters a file name cannot keep, and non-ASCII text, on purpose.
page_title='Test pattern: bars / tone? اختبار'
page_uploader='Test Channel'
files="manifest.mpd video-360.mp4 video-480.mp4 video-720.mp4 audio.m4a $page_id.html"
# The choice-of-streams sets: two seconds at 10 frames a second keep the AV1
# and VP9 encodes quick.
short=2
landscape="640x360 854x480 1280x720 1920x1080"
vertical="360x640 480x854 720x1280 1080x1920"
# Wider than 16:9: a 2.40:1 film and 21:9 gameplay, as YouTube sizes them.
cinema="640x266 854x356 1280x534 1920x800"
wide="640x270 854x360 1280x540 1920x810"
muxed="640x360 1280x720"
for d in $landscape $vertical $cinema $wide; do files="$files h264-$d.mp4"; done
for d in $muxed; do files="$files muxed-$d.mp4"; done
for d in $landscape; do files="$files av1-$d.mp4"; done
files="$files vp9-1280x720.webm vp9-1920x1080.webm vp9-2560x1068.webm vp9-2560x1080.webm"
files="$files short-aac.m4a short-opus.webm"
files="$files codecs.mpd vertical.mpd av1-top.mpd opus-only.mpd top-480.mpd cinema.mpd wide.mpd muxed.mpd"
# What a video's description points at besides its streams: a WebP cover, as YouTube serves
# them, and WebVTT subtitles in two languages. Covers FFmpeg cannot read: a WebP cut short and
# a web page served in a cover's place, once as WebP (converted before the streams are fetched)
# and once as JPEG (not converted, so refused only when embedded after the merge).
files="$files cover.webp subtitles-ar.vtt subtitles-en.vtt cover-truncated.webp cover-page.webp cover-page.jpg"

mkdir -p "$outdir"
exec 9>"$outdir/.lock"
flock 9

stamp="$outdir/.complete"
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$recipe" ]; then
    complete=yes
    for f in $files; do
        [ -s "$outdir/$f" ] || complete=no
    done
    [ "$complete" = yes ] && exit 0
fi
rm -f "$stamp"

work="$outdir/.work"
rm -rf "$work"
mkdir -p "$work"

# ultrafast keeps the encode cheap on shared CPUs; the fixed bitrates keep
# the whole set at a few MB while still leaving the 720 line version big
# enough for a throttled download to report progress many times. One encoder
# thread: x264's rate control splits its work by the number of threads, which
# follows the machine's cores, and the sizes the tests expect must not.
encode_video() { # height width kbps
    "$ffmpeg" -nostdin -hide_banner -loglevel error -y \
        -f lavfi -i "testsrc2=size=$2x$1:rate=25:duration=$duration" \
        -c:v libx264 -preset ultrafast -threads 1 -pix_fmt yuv420p \
        -b:v "$3k" -maxrate "$3k" -bufsize "$(( $3 * 2 ))k" -g 50 \
        -an -movflags +faststart \
        "$work/video-$1.mp4"
}

encode_video 360 640 300
encode_video 480 854 600
encode_video 720 1280 1200

"$ffmpeg" -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "sine=frequency=440:sample_rate=44100:duration=$duration" \
    -c:a aac -b:a 96k -ac 2 -vn -movflags +faststart \
    "$work/audio.m4a"

# The avc1 codec string (profile, constraint flags, level) comes from the
# avcC box, the same source a real packager would use.
avc1() {
    python3 - "$1" <<'EOF'
import sys
data = open(sys.argv[1], 'rb').read()
i = data.find(b'avcC')
if i < 0:
    sys.exit('no avcC box in ' + sys.argv[1])
print('avc1.%02X%02X%02X' % (data[i + 5], data[i + 6], data[i + 7]))
EOF
}

size() { wc -c <"$1" | tr -d ' '; }

bandwidth() { # file [seconds] -> bits per second over the nominal duration
    echo $(( $(size "$1") * 8 / ${2:-$duration} ))
}

video_rep() { # id height width file
    cat <<EOF
      <Representation id="$1" mimeType="video/mp4" codecs="$(avc1 "$4")" width="$3" height="$2" frameRate="25" bandwidth="$(bandwidth "$4")">
        <BaseURL yt:contentLength="$(size "$4")">$(basename "$4")</BaseURL>
      </Representation>
EOF
}

{
    cat <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" xmlns:yt="http://youtube.com/yt/2012/10/10" profiles="urn:mpeg:dash:profile:isoff-on-demand:2011" type="static" minBufferTime="PT1.5S" mediaPresentationDuration="PT${duration}S">
  <Period>
    <AdaptationSet contentType="video" mimeType="video/mp4" segmentAlignment="true" startWithSAP="1">
EOF
    video_rep 134 360 640 "$work/video-360.mp4"
    video_rep 135 480 854 "$work/video-480.mp4"
    video_rep 136 720 1280 "$work/video-720.mp4"
    cat <<EOF
    </AdaptationSet>
    <AdaptationSet contentType="audio" mimeType="audio/mp4" lang="en" segmentAlignment="true" startWithSAP="1">
      <Representation id="140" mimeType="audio/mp4" codecs="mp4a.40.2" audioSamplingRate="44100" bandwidth="$(bandwidth "$work/audio.m4a")">
        <AudioChannelConfiguration schemeIdUri="urn:mpeg:dash:23003:3:audio_channel_configuration:2011" value="2"/>
        <BaseURL yt:contentLength="$(size "$work/audio.m4a")">audio.m4a</BaseURL>
      </Representation>
    </AdaptationSet>
  </Period>
</MPD>
EOF
} >"$work/manifest.mpd"

# A watch page whose JSON-LD gives yt-dlp the fields a real video has (title,
# uploader, duration, thumbnail) and points at the manifest; its file name is
# the id yt-dlp reports. serve.py fills in @BASE@.
cat >"$work/$page_id.html" <<EOF
<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>$page_title</title>
<script type="application/ld+json">
{
  "@context": "https://schema.org",
  "@type": "VideoObject",
  "name": "$page_title",
  "description": "Colour bars with a 440 Hz tone.",
  "thumbnailUrl": "https://i.ytimg.com/vi/$page_id/hqdefault.jpg",
  "duration": "PT${duration}S",
  "uploadDate": "2024-01-02T03:04:05Z",
  "author": {"@type": "Person", "name": "$page_uploader"},
  "contentUrl": "@BASE@/manifest.mpd",
  "encodingFormat": "application/dash+xml"
}
</script>
</head>
<body><p>$page_title</p></body>
</html>
EOF

# The choice-of-streams sets. Bitrates follow the short side; every encoder
# runs on one thread so the files have the same bytes on every machine, and
# WebM is written bit-exact (its muxer would put a random id in each file).
short_source() { # WxH
    echo "testsrc2=size=$1:rate=10:duration=$short"
}
kbps_of() { # WxH -> a bitrate for its short side
    w=${1%x*}; h=${1#*x}
    echo $(( (w < h ? w : h) / 4 + 10 ))
}
for d in $landscape $vertical $cinema $wide; do
    k=$(kbps_of "$d")
    "$ffmpeg" -nostdin -hide_banner -loglevel error -y -f lavfi -i "$(short_source "$d")" \
        -c:v libx264 -preset ultrafast -threads 1 -pix_fmt yuv420p \
        -b:v "${k}k" -maxrate "${k}k" -bufsize "$(( k * 2 ))k" -g 20 -an -movflags +faststart \
        "$work/h264-$d.mp4"
done
# SVT-AV1 prints its settings to standard error unless told to log errors only.
for d in $landscape; do
    SVT_LOG=1 "$ffmpeg" -nostdin -hide_banner -loglevel error -y -f lavfi -i "$(short_source "$d")" \
        -c:v libsvtav1 -preset 12 -svtav1-params lp=1 -pix_fmt yuv420p -b:v "$(kbps_of "$d")k" -g 20 \
        -an -movflags +faststart "$work/av1-$d.mp4"
done
for d in 1280x720 1920x1080 2560x1068 2560x1080; do
    "$ffmpeg" -nostdin -hide_banner -loglevel error -y -f lavfi -i "$(short_source "$d")" \
        -c:v libvpx-vp9 -deadline realtime -cpu-used 8 -threads 1 -row-mt 0 -pix_fmt yuv420p \
        -b:v "$(kbps_of "$d")k" -g 20 -an -fflags +bitexact "$work/vp9-$d.webm"
done
# Picture and sound in one file, as YouTube's HLS and its old format 18 serve them.
for d in $muxed; do
    k=$(kbps_of "$d")
    "$ffmpeg" -nostdin -hide_banner -loglevel error -y -f lavfi -i "$(short_source "$d")" \
        -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$short" \
        -c:v libx264 -preset ultrafast -threads 1 -pix_fmt yuv420p \
        -b:v "${k}k" -maxrate "${k}k" -bufsize "$(( k * 2 ))k" -g 20 \
        -c:a aac -b:a 64k -ac 2 -shortest -movflags +faststart "$work/muxed-$d.mp4"
done
"$ffmpeg" -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$short" \
    -c:a aac -b:a 64k -ac 2 -vn -movflags +faststart "$work/short-aac.m4a"
"$ffmpeg" -nostdin -hide_banner -loglevel error -y \
    -f lavfi -i "sine=frequency=660:sample_rate=48000:duration=$short" \
    -c:a libopus -b:a 48k -ac 2 -vn -fflags +bitexact "$work/short-opus.webm"

# YouTube's ids: H.264 134-137 (360 to 1080 lines on the short side, or the
# class of a wide picture), AV1 396-399, VP9 247/248/271 (720/1080/1440),
# muxed 18/22 (360/720), AAC 140, Opus 251.
id_of() { # kind WxH
    w=${2%x*}; h=${2#*x}; side=$(( w < h ? w : h ))
    case $1:$2 in
        h264:640x266 | h264:640x270) echo 134; return;;
        h264:854x356) echo 135; return;;
        h264:1280x534 | h264:1280x540) echo 136; return;;
        h264:1920x800 | h264:1920x810) echo 137; return;;
        h264:854x360) echo 135; return;;
        vp9:2560x*) echo 271; return;;
        muxed:640x360) echo 18; return;;
        muxed:1280x720) echo 22; return;;
    esac
    case $1 in
        h264) case $side in 360) echo 134;; 480) echo 135;; 720) echo 136;; *) echo 137;; esac;;
        av1) case $side in 360) echo 396;; 480) echo 397;; 720) echo 398;; *) echo 399;; esac;;
        vp9) case $side in 720) echo 247;; *) echo 248;; esac;;
    esac
}
short_stream() { # kind [WxH]
    case $1 in
        h264) file="$work/h264-$2.mp4"; codecs=$(avc1 "$file"); mime=video/mp4;;
        av1) file="$work/av1-$2.mp4"; codecs=av01.0.05M.08; mime=video/mp4;;
        vp9) file="$work/vp9-$2.webm"; codecs=vp9; mime=video/webm;;
        muxed) file="$work/muxed-$2.mp4"; codecs="$(avc1 "$file"),mp4a.40.2"; mime=video/mp4;;
        aac) file="$work/short-aac.m4a"; codecs=mp4a.40.2; mime=audio/mp4;;
        opus) file="$work/short-opus.webm"; codecs=opus; mime=audio/webm;;
    esac
    case $1 in
        aac | opus)
            id=140; [ "$1" = opus ] && id=251
            echo "      <Representation id=\"$id\" mimeType=\"$mime\" codecs=\"$codecs\" audioSamplingRate=\"48000\" bandwidth=\"$(bandwidth "$file" $short)\">"
            echo '        <AudioChannelConfiguration schemeIdUri="urn:mpeg:dash:23003:3:audio_channel_configuration:2011" value="2"/>';;
        *)
            echo "      <Representation id=\"$(id_of "$1" "$2")\" mimeType=\"$mime\" codecs=\"$codecs\" width=\"${2%x*}\" height=\"${2#*x}\" frameRate=\"10\" bandwidth=\"$(bandwidth "$file" $short)\">";;
    esac
    echo "        <BaseURL yt:contentLength=\"$(size "$file")\">$(basename "$file")</BaseURL>"
    echo '      </Representation>'
}
short_manifest() { # name video-streams audio-streams; streams as kind:WxH words
    {
        echo '<?xml version="1.0" encoding="UTF-8"?>'
        echo "<MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" xmlns:yt=\"http://youtube.com/yt/2012/10/10\" profiles=\"urn:mpeg:dash:profile:isoff-on-demand:2011\" type=\"static\" minBufferTime=\"PT1.5S\" mediaPresentationDuration=\"PT${short}S\">"
        echo '  <Period>'
        echo '    <AdaptationSet contentType="video" segmentAlignment="true" startWithSAP="1">'
        for s in $2; do short_stream "${s%%:*}" "${s#*:}"; done
        echo '    </AdaptationSet>'
        if [ -n "$3" ]; then
            echo '    <AdaptationSet contentType="audio" lang="en" segmentAlignment="true" startWithSAP="1">'
            for s in $3; do short_stream "$s"; done
            echo '    </AdaptationSet>'
        fi
        echo '  </Period>'
        echo '</MPD>'
    } >"$work/$1"
}
each() { # kind sizes... -> kind:WxH words
    k=$1; shift
    for d in "$@"; do printf '%s ' "$k:$d"; done
}
short_manifest codecs.mpd "$(each h264 $landscape) $(each av1 $landscape) vp9:1280x720 vp9:1920x1080" "aac opus"
short_manifest vertical.mpd "$(each h264 $vertical)" aac
short_manifest av1-top.mpd "$(each h264 640x360 854x480 1280x720) $(each av1 $landscape)" aac
short_manifest opus-only.mpd "h264:640x360" opus
short_manifest top-480.mpd "h264:640x360 h264:854x480" aac
short_manifest cinema.mpd "$(each h264 $cinema) vp9:2560x1068" aac
short_manifest wide.mpd "$(each h264 $wide) vp9:2560x1080" aac
short_manifest muxed.mpd "$(each muxed $muxed)" ""

"$ffmpeg" -nostdin -hide_banner -loglevel error -y -f lavfi -i testsrc2=size=320x180 -frames:v 1 \
    -c:v libwebp "$work/cover.webp"
head -c 120 "$work/cover.webp" >"$work/cover-truncated.webp"
printf '<!DOCTYPE html>\n<html><head><title>404</title></head><body>Not Found</body></html>\n' \
    >"$work/cover-page.webp"
cp "$work/cover-page.webp" "$work/cover-page.jpg"
printf 'WEBVTT\n\n00:00:00.000 --> 00:00:04.000\nمرحبًا بكم\n\n00:00:04.000 --> 00:00:08.000\nهذا اختبار\n' \
    >"$work/subtitles-ar.vtt"
printf 'WEBVTT\n\n00:00:00.000 --> 00:00:04.000\nWelcome\n\n00:00:04.000 --> 00:00:08.000\nThis is a test\n' \
    >"$work/subtitles-en.vtt"

for f in $files; do
    mv -f "$work/$f" "$outdir/$f"
done
rmdir "$work"
echo "$recipe" >"$stamp"
