// Answers the update box once it shows, by a click on one of its buttons, and keeps its question. Test
// thread (the UI thread); stops looking when it goes.
#pragma once

#include <glib.h>

#include <string>

#include "UITestDriver.h"
#include "UiTestSupport.h"
#include "UpdateTipDlg.h"

namespace testsupport {

class UpdateBoxAnswer {
public:
    // `button`: "ApplyBTN", "CancelBTN" or "UpdateTipCloseBTN".
    explicit UpdateBoxAnswer(const char* button) : m_button(button) { Arm(); }
    ~UpdateBoxAnswer() {
        if (m_source) g_source_remove(m_source);
    }
    UpdateBoxAnswer(const UpdateBoxAnswer&) = delete;
    UpdateBoxAnswer& operator=(const UpdateBoxAnswer&) = delete;

    std::string question;  // GBK; empty while no box was answered

private:
    void Arm() {
        m_source = duitest::RunLater(10, [this] {
            m_source = 0;
            CUpdateTipDlg* box = CUpdateTipDlg::Showing();
            if (!box) return Arm();
            if (auto* label = box->m_PaintManager.FindControl("UpdateTipLabel")) question = label->GetText().c_str();
            if (!DuiLib::UITest::Click(box, m_button)) Arm();  // not laid out yet
        });
    }
    const char* m_button;
    unsigned m_source = 0;
};

}  // namespace testsupport
