/* Included before every file of the program (a forced include, cmake/Varnet.cmake): the toolkit's own loops
 * are not reachable from the program, neither called nor named. A nested loop of the UI thread runs only through
 * the window runtime (Win32Window.h: CModalLoop, RunMessageLoop, PumpUntil, PumpMessagesFor, and the runners built
 * on them), which ends the loops of a destroyed window and keeps deletions for the outermost loop.
 *
 * The toolkit's headers come first (their include guards keep them from being read again), then their loop
 * entry points are poisoned: any later use is a compile error. An iteration or a loop of a private main context
 * (a store's call waiting on its own context) stays allowed; the default context's is refused when it runs.
 * Left out (VARNET_OWN_LOOPS, set by varnet_own_loops in CMake): the runtime's own loop file, and code that cannot
 * reach the runtime (a program of its own, a library loaded apart from it). Tests and benchmarks do not include it. */
#ifndef VARNET_NO_RAW_LOOPS_H
#define VARNET_NO_RAW_LOOPS_H

#ifndef VARNET_OWN_LOOPS

#if defined(__has_include)
#if __has_include(<gtk/gtk.h>)
#include <gtk/gtk.h>
#endif
#if __has_include(<gio/gio.h>)
#include <gio/gio.h>
#endif
#if __has_include(<glib.h>)
#include <glib.h>
#define VARNET_HAS_GLIB 1
#endif
#endif

#ifdef VARNET_HAS_GLIB
#include <stdio.h>
#include <stdlib.h>
/* Dispatches one iteration of `context`, a private one; the default context (null, or named) is refused. */
static inline gboolean varnet_private_context_iteration(GMainContext* context, gboolean may_block) {
    if (!context || context == g_main_context_default()) {
        fputs("a loop of the default main context outside the window runtime\n", stderr);
        abort();
    }
    return g_main_context_iteration(context, may_block);
}
/* Runs `loop` of a private context; a loop of the default context is refused. */
static inline void varnet_private_loop_run(GMainLoop* loop) {
    GMainContext* context = loop ? g_main_loop_get_context(loop) : NULL;
    if (!context || context == g_main_context_default()) {
        fputs("a loop of the default main context outside the window runtime\n", stderr);
        abort();
    }
    g_main_loop_run(loop);
}
#define g_main_context_iteration varnet_private_context_iteration
#define g_main_loop_run varnet_private_loop_run
#endif

#pragma GCC poison gtk_main gtk_main_iteration gtk_main_iteration_do gtk_dialog_run gtk_native_dialog_run
#pragma GCC poison gtk_print_operation_run gtk_print_run_page_setup_dialog
#pragma GCC poison gtk_clipboard_wait_for_contents gtk_clipboard_wait_for_text gtk_clipboard_wait_for_rich_text
#pragma GCC poison gtk_clipboard_wait_for_image gtk_clipboard_wait_for_uris gtk_clipboard_wait_for_targets
#pragma GCC poison gtk_clipboard_wait_is_text_available gtk_clipboard_wait_is_rich_text_available
#pragma GCC poison gtk_clipboard_wait_is_image_available gtk_clipboard_wait_is_uris_available
#pragma GCC poison gtk_clipboard_wait_is_target_available
#undef g_main_run
#undef g_main_iteration
#pragma GCC poison g_main_context_dispatch g_application_run g_main_run g_main_iteration

#endif /* VARNET_OWN_LOOPS */
#endif /* VARNET_NO_RAW_LOOPS_H */
