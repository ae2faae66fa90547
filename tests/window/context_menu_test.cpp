// The page's context menu keeps text editing and loses everything that navigates, reloads,
// opens windows or inspects.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include "shell/window/lock_down.h"
#include "virtual_display.h"

namespace tovra::window {
namespace {

// Marks a separator in the action lists, so that one plain vector can describe a whole menu, both
// before and after trimming.
constexpr auto separator = WEBKIT_CONTEXT_MENU_ACTION_NO_ACTION;

// Turns a list of actions into a real WebKit menu and reads a menu back into such a list, so the
// tests can compare vectors instead of walking menu items.
class ContextMenuTest : public ::testing::Test {
protected:
    // GTK has to be running on a display before the tests create WebKit objects; once for the
    // suite is enough.
    static void SetUpTestSuite() { ASSERT_TRUE(test_support::start_gtk_on_virtual_display()); }

    // The caller owns the returned menu and must unref it. New items start with a floating
    // reference, which the menu takes over on append, so they need no unref here.
    static WebKitContextMenu* menu_of(const std::vector<WebKitContextMenuAction>& actions) {
        WebKitContextMenu* menu = webkit_context_menu_new();
        for (auto action : actions) {
            webkit_context_menu_append(menu, action == separator ? webkit_context_menu_item_new_separator()
                                                                 : webkit_context_menu_item_new_from_stock_action(action));
        }
        return menu;
    }

    static std::vector<WebKitContextMenuAction> actions_of(WebKitContextMenu* menu) {
        std::vector<WebKitContextMenuAction> actions;
        // The list still belongs to the menu, so it is walked but not freed.
        for (GList* node = webkit_context_menu_get_items(menu); node != nullptr; node = node->next) {
            auto* item = static_cast<WebKitContextMenuItem*>(node->data);
            actions.push_back(webkit_context_menu_item_is_separator(item) ? separator
                                                                          : webkit_context_menu_item_get_stock_action(item));
        }
        return actions;
    }
};

// The input has separators in each awkward place: after entries that all go, doubled, around a
// removed group, and before a removed last entry.
TEST_F(ContextMenuTest, EditingStaysAndNavigationGoes) {
    WebKitContextMenu* menu = menu_of({
        WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
        separator,
        WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY, WEBKIT_CONTEXT_MENU_ACTION_PASTE,
        separator, separator,
        WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW, WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK,
        separator,
        WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL,
        separator,
        WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT,
    });
    // False means the menu still has something to offer and is to be shown.
    EXPECT_FALSE(trim_context_menu(menu));
    // Removing entries must not leave loose separators. The one after Reload would now come first
    // and the one before Inspect would come last, so both go; the three between Paste and Select
    // All shrink to one.
    EXPECT_EQ(actions_of(menu), (std::vector<WebKitContextMenuAction>{
                                    WEBKIT_CONTEXT_MENU_ACTION_CUT, WEBKIT_CONTEXT_MENU_ACTION_COPY,
                                    WEBKIT_CONTEXT_MENU_ACTION_PASTE, separator, WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL}));
    g_object_unref(menu);
}

TEST_F(ContextMenuTest, AMenuOfOnlyNavigationIsNotShown) {
    WebKitContextMenu* menu = menu_of({WEBKIT_CONTEXT_MENU_ACTION_GO_BACK, separator, WEBKIT_CONTEXT_MENU_ACTION_RELOAD,
                                       WEBKIT_CONTEXT_MENU_ACTION_STOP, separator,
                                       WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT});
    // True means the menu is to be suppressed. The separators have to go as well, or a menu of
    // bare lines would count as having content.
    EXPECT_TRUE(trim_context_menu(menu));
    EXPECT_TRUE(actions_of(menu).empty());
    g_object_unref(menu);
}

}  // namespace
}  // namespace tovra::window
