// The runtime's own loops, and a wrapper added beside them that the check does not know.
static int RunFrame(LoopFrame& f) {
    while (!f.ended) g_main_context_iteration(nullptr, TRUE);
    return f.code;
}

int RunMessageLoop() {
    LoopFrame f;
    return RunFrame(f);
}

int CModalLoop::Run() {
    LoopFrame f;
    return RunFrame(f);
}

void PumpMessagesFor(unsigned ms) {
    g_main_context_iteration(nullptr, FALSE);
}

bool WaitForReply(const std::function<bool()>& done) {
    while (!done()) RunFrame(Frame());
    return true;
}
