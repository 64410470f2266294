// The engine's library and every function of it the program calls. The library is opened with the first web
// view, not at start-up: the program starts and shows its login dialog without linking the engine and the many
// libraries it brings. Included by the engine's view alone, after <webkit2/webkit2.h>.
#pragma once

#include "LazyLibrary.h"

namespace webview {

// VARNET_LAZY_LIBRARY expands this list into EngineLibrary; a function added here also needs its
// define below before the engine's code can call it by its own name.
#define VARNET_ENGINE_FUNCTIONS(F)                                   \
    F(jsc_value_is_null)                                             \
    F(jsc_value_is_undefined)                                        \
    F(jsc_value_to_string)                                           \
    F(webkit_cookie_manager_set_accept_policy)                       \
    F(webkit_cookie_manager_set_persistent_storage)                  \
    F(webkit_download_cancel)                                        \
    F(webkit_hit_test_result_context_is_selection)                   \
    F(webkit_navigation_action_get_request)                          \
    F(webkit_navigation_action_is_user_gesture)                      \
    F(webkit_navigation_policy_decision_get_navigation_action)       \
    F(webkit_navigation_policy_decision_get_type)                    \
    F(webkit_network_error_quark)                                    \
    F(webkit_permission_request_deny)                                \
    F(webkit_policy_decision_ignore)                                 \
    F(webkit_policy_error_quark)                                     \
    F(webkit_response_policy_decision_get_type)                      \
    F(webkit_response_policy_decision_is_mime_type_supported)        \
    F(webkit_script_dialog_confirm_set_confirmed)                    \
    F(webkit_script_dialog_get_dialog_type)                          \
    F(webkit_script_dialog_get_message)                              \
    F(webkit_script_dialog_prompt_set_text)                          \
    F(webkit_settings_set_allow_file_access_from_file_urls)          \
    F(webkit_settings_set_allow_universal_access_from_file_urls)     \
    F(webkit_settings_set_enable_developer_extras)                   \
    F(webkit_settings_set_enable_write_console_messages_to_stdout)   \
    F(webkit_settings_set_javascript_can_open_windows_automatically) \
    F(webkit_uri_request_get_uri)                                    \
    F(webkit_uri_response_get_status_code)                           \
    F(webkit_user_content_manager_add_script)                        \
    F(webkit_user_content_manager_add_style_sheet)                   \
    F(webkit_user_content_manager_new)                               \
    F(webkit_user_content_manager_remove_all_scripts)                \
    F(webkit_user_script_new)                                        \
    F(webkit_user_script_unref)                                      \
    F(webkit_user_style_sheet_new)                                   \
    F(webkit_user_style_sheet_unref)                                 \
    F(webkit_web_context_new_with_website_data_manager)              \
    F(webkit_web_resource_get_response)                              \
    F(webkit_web_view_evaluate_javascript)                           \
    F(webkit_web_view_evaluate_javascript_finish)                    \
    F(webkit_web_view_execute_editing_command)                       \
    F(webkit_web_view_get_main_resource)                             \
    F(webkit_web_view_get_settings)                                  \
    F(webkit_web_view_get_type)                                      \
    F(webkit_web_view_get_uri)                                       \
    F(webkit_web_view_load_uri)                                      \
    F(webkit_web_view_reload)                                        \
    F(webkit_web_view_stop_loading)                                  \
    F(webkit_website_data_manager_get_cookie_manager)                \
    F(webkit_website_data_manager_new)
// The soname is fixed; the third argument is the text of what the program loses when this library
// cannot be opened.
VARNET_LAZY_LIBRARY(EngineLibrary, "libwebkit2gtk-4.1.so.0",
                    "web pages (the home page, web dialogs, chat panes) are not shown", VARNET_ENGINE_FUNCTIONS)

}  // namespace webview

// The defines sit outside the namespace and name ::webview::EngineLibrary in full, so calls from
// any namespace resolve. They must follow <webkit2/webkit2.h> because the header's prototypes
// would otherwise be rewritten too.
#define jsc_value_is_null VARNET_LAZY_CALL(::webview::EngineLibrary, jsc_value_is_null)
#define jsc_value_is_undefined VARNET_LAZY_CALL(::webview::EngineLibrary, jsc_value_is_undefined)
#define jsc_value_to_string VARNET_LAZY_CALL(::webview::EngineLibrary, jsc_value_to_string)
// Cookie acceptance and on-disk cookie storage are set through the cookie manager of the website
// data manager listed at the end.
#define webkit_cookie_manager_set_accept_policy \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_cookie_manager_set_accept_policy)
#define webkit_cookie_manager_set_persistent_storage \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_cookie_manager_set_persistent_storage)
#define webkit_download_cancel VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_download_cancel)
#define webkit_hit_test_result_context_is_selection \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_hit_test_result_context_is_selection)
#define webkit_navigation_action_get_request \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_navigation_action_get_request)
#define webkit_navigation_action_is_user_gesture \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_navigation_action_is_user_gesture)
#define webkit_navigation_policy_decision_get_navigation_action \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_navigation_policy_decision_get_navigation_action)
#define webkit_navigation_policy_decision_get_type \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_navigation_policy_decision_get_type)
// The library's WEBKIT_NETWORK_ERROR macro expands to this call, so comparisons of error domains
// also go through the lazy library.
#define webkit_network_error_quark VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_network_error_quark)
#define webkit_permission_request_deny VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_permission_request_deny)
#define webkit_policy_decision_ignore VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_policy_decision_ignore)
// Likewise the WEBKIT_POLICY_ERROR macro expands to this call.
#define webkit_policy_error_quark VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_policy_error_quark)
// The library's type-check and cast macros for response policy decisions expand to this call,
// which is why it is listed.
#define webkit_response_policy_decision_get_type \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_response_policy_decision_get_type)
// Lets a response policy decision ask whether the engine can show the response's MIME type.
#define webkit_response_policy_decision_is_mime_type_supported \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_response_policy_decision_is_mime_type_supported)
// Script dialogs: the dialog's type and message are read, and a confirm result or prompt text is
// set on it.
#define webkit_script_dialog_confirm_set_confirmed \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_script_dialog_confirm_set_confirmed)
#define webkit_script_dialog_get_dialog_type \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_script_dialog_get_dialog_type)
#define webkit_script_dialog_get_message VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_script_dialog_get_message)
#define webkit_script_dialog_prompt_set_text \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_script_dialog_prompt_set_text)
// Settings for file URLs, developer extras, console output and script-opened windows, all applied
// to the settings object of a view.
#define webkit_settings_set_allow_file_access_from_file_urls \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_settings_set_allow_file_access_from_file_urls)
#define webkit_settings_set_allow_universal_access_from_file_urls \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_settings_set_allow_universal_access_from_file_urls)
#define webkit_settings_set_enable_developer_extras \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_settings_set_enable_developer_extras)
#define webkit_settings_set_enable_write_console_messages_to_stdout \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_settings_set_enable_write_console_messages_to_stdout)
#define webkit_settings_set_javascript_can_open_windows_automatically \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_settings_set_javascript_can_open_windows_automatically)
#define webkit_uri_request_get_uri VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_uri_request_get_uri)
#define webkit_uri_response_get_status_code \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_uri_response_get_status_code)
// User scripts and style sheets are created, added to a content manager and then unreferenced;
// remove_all_scripts clears the scripts again.
#define webkit_user_content_manager_add_script \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_user_content_manager_add_script)
#define webkit_user_content_manager_add_style_sheet \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_user_content_manager_add_style_sheet)
#define webkit_user_content_manager_new VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_user_content_manager_new)
#define webkit_user_content_manager_remove_all_scripts \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_user_content_manager_remove_all_scripts)
#define webkit_user_script_new VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_user_script_new)
#define webkit_user_script_unref VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_user_script_unref)
#define webkit_user_style_sheet_new VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_user_style_sheet_new)
#define webkit_user_style_sheet_unref VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_user_style_sheet_unref)
#define webkit_web_context_new_with_website_data_manager \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_web_context_new_with_website_data_manager)
#define webkit_web_resource_get_response VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_web_resource_get_response)
// Script evaluation is asynchronous: evaluate_javascript starts it and evaluate_javascript_finish
// collects the result, whose value the jsc_value functions above test and convert.
#define webkit_web_view_evaluate_javascript \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_web_view_evaluate_javascript)
#define webkit_web_view_evaluate_javascript_finish \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_web_view_evaluate_javascript_finish)
#define webkit_web_view_execute_editing_command \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_web_view_execute_editing_command)
#define webkit_web_view_get_main_resource VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_web_view_get_main_resource)
#define webkit_web_view_get_settings VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_web_view_get_settings)
// The WEBKIT_WEB_VIEW cast and check macros expand to this call, so every such cast in the
// engine's code needs the library already open.
#define webkit_web_view_get_type VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_web_view_get_type)
#define webkit_web_view_get_uri VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_web_view_get_uri)
#define webkit_web_view_load_uri VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_web_view_load_uri)
#define webkit_web_view_reload VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_web_view_reload)
#define webkit_web_view_stop_loading VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_web_view_stop_loading)
#define webkit_website_data_manager_get_cookie_manager \
    VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_website_data_manager_get_cookie_manager)
#define webkit_website_data_manager_new VARNET_LAZY_CALL(::webview::EngineLibrary, webkit_website_data_manager_new)
