#!/usr/bin/env python3
"""The toolkit's loops do not compile in the program: snippets compiled with the flags of a file of the program
(from the build's compile_commands.json) fail however they reach a loop; a snippet without one compiles; an
iteration of the default main context through a variable stops the program when it runs.
  compile_test.py BUILD/compile_commands.json SOURCE_DIR
"""
import json
import os
import shlex
import subprocess
import sys
import tempfile

COMMANDS, SOURCE = sys.argv[1], os.path.abspath(sys.argv[2])
# A file of the program that uses GTK (any would do: the poisoning header comes first in all of them).
PROGRAM_FILE = os.path.join(SOURCE, "room_ui", "ChatView.cpp")

REFUSED = {
    "a call": "void f(GtkDialog* d) { gtk_dialog_run(d); }",
    "a call split over two lines": "void f(GtkDialog* d) {\n    gtk_dialog_run\n        (d);\n}",
    "a function pointer": "auto run = gtk_dialog_run;",
    "gtk_dialog_run through a pointer": "int f(GtkDialog* d) { auto run = &gtk_dialog_run; return run(d); }",
    "a macro": "#define RUN(d) gtk_dialog_run(d)\nvoid f(GtkDialog* d) { RUN(d); }",
    "a macro naming it": "#define RUN gtk_native_dialog_run\nvoid f(GtkNativeDialog* d) { RUN(d); }",
    "a lambda outside a function body": "static auto g = [] { gtk_main(); };",
    "a declaration of its own": 'extern "C" int gtk_main_iteration(void);',
    "an .inl file": '#include "loop.inl"',
    "a clipboard wait": "void f(GtkClipboard* c) { g_free(gtk_clipboard_wait_for_text(c)); }",
    "one iteration": "void f() { gtk_main_iteration_do(FALSE); }",
    "a dispatch by hand": "void f() { g_main_context_dispatch(g_main_context_default()); }",
    "GLib's old loop macro": "void f(GMainLoop* l) { g_main_run(l); }",
    "an application's run": "int f(GApplication* a) { return g_application_run(a, 0, nullptr); }",
}
ALLOWED = ("void f(GtkWidget* w) { gtk_widget_show(w); }\n"
           "void g(GMainContext* own) { while (g_main_context_iteration(own, FALSE)) {} }\n"
           "void h(GMainContext* own) { g_main_loop_run(g_main_loop_new(own, FALSE)); }\n")
DEFAULT_CONTEXT = """
static gboolean Quit(gpointer loop) {
    g_main_loop_quit(static_cast<GMainLoop*>(loop));
    return G_SOURCE_REMOVE;
}
int main(int argc, char** argv) {
    GMainContext* own = g_main_context_new();
    g_main_context_iteration(own, FALSE);
    GMainLoop* ownLoop = g_main_loop_new(own, FALSE);
    GSource* quit = g_idle_source_new();
    g_source_set_callback(quit, Quit, ownLoop, nullptr);
    g_source_attach(quit, own);
    g_main_loop_run(ownLoop);
    GMainContext* context = argc > 1 && argv[1][0] == 'n' ? g_main_context_default() : nullptr;
    if (argc > 1 && argv[1][0] == 'l') g_main_loop_run(g_main_loop_new(context, FALSE));  // stops here
    g_main_context_iteration(context, FALSE);  // or here
    return 0;
}
"""


def program_flags():
    with open(COMMANDS, encoding="utf-8") as f:
        entries = json.load(f)
    entry = next((e for e in entries if os.path.abspath(e["file"]) == PROGRAM_FILE), None)
    if entry is None:
        sys.exit(f"{PROGRAM_FILE} is not in {COMMANDS}")
    args = entry.get("arguments") or shlex.split(entry["command"])
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
        elif a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
        elif a in ("-c", "-MD", "-MMD") or os.path.abspath(os.path.join(entry["directory"], a)) == PROGRAM_FILE:
            continue
        else:
            out.append(a)
    if os.path.basename(out[0]) == "ccache":
        out = out[1:]
    return out, entry["directory"]


def main():
    flags, cwd = program_flags()
    failures = []
    work = tempfile.mkdtemp(prefix="varnet-loop-compile-")
    with open(os.path.join(work, "loop.inl"), "w") as f:
        f.write("inline void f() { gtk_main(); }\n")

    def compile_snippet(name, text, *extra, libs=()):
        path = os.path.join(work, name + ".cpp")
        with open(path, "w") as f:
            f.write(text + "\n")
        return subprocess.run(flags + ["-I", work, *extra, path, *libs], cwd=cwd, capture_output=True, text=True)

    for i, (way, text) in enumerate(REFUSED.items()):
        p = compile_snippet(f"refused{i}", text, "-fsyntax-only")
        if p.returncode == 0 or "poison" not in p.stderr:
            failures.append(f"{way}: not refused as poisoned (exit {p.returncode}): {p.stderr[-400:]}")
    p = compile_snippet("allowed", ALLOWED, "-fsyntax-only")
    if p.returncode != 0:
        failures.append(f"code without a loop of the toolkit is refused: {p.stderr[-800:]}")

    # The default context passed in a variable: refused when it runs, in either form.
    libs = subprocess.run(["pkg-config", "--libs", "glib-2.0"], capture_output=True, text=True).stdout.split()
    exe = os.path.join(work, "default_context")
    p = compile_snippet("default_context", DEFAULT_CONTEXT, "-o", exe, libs=libs)
    if p.returncode != 0:
        failures.append(f"the default-context program does not build: {p.stderr[-800:]}")
    else:
        for args in ([], ["named"], ["loop"]):
            r = subprocess.run([exe, *args], capture_output=True, text=True, timeout=60)
            if r.returncode == 0 or "default main context" not in r.stderr:
                failures.append(f"the default context ({args or 'null'}) ran (exit {r.returncode}): {r.stderr}")

    for f in failures:
        print(f, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
