#pragma once

// Every (code, message) pair a command can fail with. Messages are fixed sentences: anything
// variable belongs in an error's details, never in the message. They are heard as well as read:
// the engine is "محرك التحميل", since a screen reader's Arabic voice makes one word of "yt-dlp",
// and no message asks for what the application cannot do.

#include <string_view>

namespace tovra {

// Both views must point at storage that outlives the entry. The constants below use string
// literals, which last for the whole run; a view of a temporary string would dangle.
struct CatalogueEntry {
    std::string_view code;
    std::string_view message;
};

namespace errors {

inline constexpr CatalogueEntry busy_app_busy{"busy", "التطبيق مشغول حاليًا."};
inline constexpr CatalogueEntry busy_download_running{"busy", "توجد عملية تنزيل أخرى قيد التنفيذ."};
inline constexpr CatalogueEntry busy_start_failed{"busy", "تعذر بدء العملية."};
inline constexpr CatalogueEntry busy_update_during_download{"busy", "انتظر اكتمال التنزيل قبل تحديث المحرك."};
inline constexpr CatalogueEntry cancel_failed{"cancel_failed", "تعذر إلغاء العملية."};
inline constexpr CatalogueEntry engine_missing{"engine_missing", "تعذر تشغيل محرك التحميل."};
inline constexpr CatalogueEntry ffmpeg_missing{"ffmpeg_missing", "تعذر تحديد موقع FFmpeg."};
inline constexpr CatalogueEntry invalid_url_malformed{"invalid_url", "الرابط غير صحيح. استخدم رابط YouTube كاملًا."};
inline constexpr CatalogueEntry invalid_url_protocol{"invalid_url", "الرابط غير صحيح أو يستخدم بروتوكولًا غير مسموح."};
inline constexpr CatalogueEntry invalid_url_host{"invalid_url", "يُسمح فقط بروابط youtube.com و youtu.be."};
inline constexpr CatalogueEntry invalid_url_no_video_id{"invalid_url", "تعذر العثور على معرّف فيديو صالح في الرابط."};
// A playlist link whose list is a mix YouTube keeps extending: it has no end to download.
inline constexpr CatalogueEntry endless_mix{"endless_mix", "هذه قائمة مزج تلقائية لا نهاية لها ولا يمكن تنزيلها كقائمة، ويمكن تنزيل الفيديو وحده."};
inline constexpr CatalogueEntry invalid_url_no_list_id{"invalid_url", "تعذر العثور على معرّف قائمة تشغيل صالح في الرابط."};
inline constexpr CatalogueEntry too_many_links{"too_many_links", "النص الملصق أطول من أن يُقبل دفعة واحدة. الصق عددًا أقل من الروابط."};
inline constexpr CatalogueEntry playlist_failed{"metadata_failed", "تعذر الحصول على معلومات قائمة التشغيل."};
inline constexpr CatalogueEntry playlist_unavailable{"unavailable", "قائمة التشغيل غير موجودة أو خاصة."};
inline constexpr CatalogueEntry playlist_unreadable{"metadata_failed", "تعذر قراءة معلومات قائمة التشغيل."};
inline constexpr CatalogueEntry metadata_failed{"metadata_failed", "تعذر الحصول على معلومات الفيديو."};
inline constexpr CatalogueEntry metadata_unreadable{"metadata_failed", "تعذر قراءة معلومات الفيديو."};
inline constexpr CatalogueEntry restricted_private{"restricted", "الفيديو خاص أو مقيّد ولا يمكن تنزيله."};
inline constexpr CatalogueEntry restricted_sign_in{"restricted", "يتطلب هذا الفيديو تسجيل الدخول أو تحققًا غير مدعوم."};
inline constexpr CatalogueEntry verification_required{"verification_required", "توقف YouTube وطلب التحقق من المستخدم."};
inline constexpr CatalogueEntry ffmpeg_failed{"ffmpeg_failed", "تعذر تشغيل FFmpeg أو دمج الملف."};
inline constexpr CatalogueEntry network{"network", "فشل الاتصال أثناء تنزيل الفيديو."};
inline constexpr CatalogueEntry unavailable{"unavailable", "الفيديو غير متاح أو لا يوفّر صيغة مناسبة."};
inline constexpr CatalogueEntry file_exists{"file_exists", "الملف موجود مسبقًا في مجلد الحفظ."};
inline constexpr CatalogueEntry download_failed{"download_failed", "تعذر تنزيل الفيديو أو دمجه."};
inline constexpr CatalogueEntry cookies_unavailable{"cookies_unavailable", "تعذرت قراءة تسجيل الدخول من المتصفح. أغلق المتصفح أو اختر متصفحًا آخر ثم حاول مجددًا."};
inline constexpr CatalogueEntry engine_outdated{"engine_outdated", "محرك التحميل يحتاج إلى تحديث. حدّث المحرك من الإعدادات ثم حاول مجددًا."};
inline constexpr CatalogueEntry invalid_quality{"invalid_quality", "الجودة المحددة غير مدعومة."};
inline constexpr CatalogueEntry invalid_folder{"invalid_folder", "مجلد الحفظ غير صالح أو غير موجود."};
inline constexpr CatalogueEntry disk_check_failed{"disk_check_failed", "تعذر فحص مساحة التخزين المتاحة."};
inline constexpr CatalogueEntry no_space{"no_space", "لا توجد مساحة كافية في مجلد الحفظ المحدد."};
inline constexpr CatalogueEntry event_failed{"event_failed", "تعذر تحديث واجهة التقدم."};
inline constexpr CatalogueEntry cancelled{"cancelled", "ألغى المستخدم العملية."};
inline constexpr CatalogueEntry merge_failed{"merge_failed", "اكتملت العملية لكن تعذر العثور على ملف MP4 النهائي."};
// The sound alone ends as an M4A file, never an MP4 one.
inline constexpr CatalogueEntry merge_failed_sound{"merge_failed", "اكتملت العملية لكن تعذر العثور على ملف M4A النهائي."};
inline constexpr CatalogueEntry update_failed{"update_failed", "تعذر تحديث محرك التحميل."};
inline constexpr CatalogueEntry update_failed_unsafe{"update_failed", "تعذر تحديث محرك التحميل بأمان."};
inline constexpr CatalogueEntry downloads_missing{"downloads_missing", "تعذر العثور على مجلد التنزيلات."};
inline constexpr CatalogueEntry folder_picker{"folder_picker", "تعذر اختيار مجلد الحفظ."};
inline constexpr CatalogueEntry invalid_file{"invalid_file", "لا يمكن فتح هذا الملف."};
// Comes from a path that cannot be resolved, while invalid_file means it resolved to something
// other than a regular .mp4 file.
inline constexpr CatalogueEntry file_missing{"file_missing", "الملف غير موجود."};
inline constexpr CatalogueEntry open_file_failed{"open_failed", "تعذر فتح الملف."};
inline constexpr CatalogueEntry open_folder_failed{"open_failed", "تعذر فتح مجلد الملف."};
inline constexpr CatalogueEntry open_profile_failed{"open_failed", "تعذر فتح حساب X."};

}  // namespace errors

// The two hosts links must use; the invalid_url host sentence above names them.
inline constexpr std::string_view main_video_host = "youtube.com";
inline constexpr std::string_view short_link_host = "youtu.be";

}  // namespace tovra
