/*
 * Tests the job-report form as a user would use it. Each test pushes a ReportJobController for one
 * job onto the navigation stack of a logged-in session. It then drives the statement cell (section
 * 0), the phone and e-mail rows (section 1) and the two bar buttons. It checks the alerts, HUD
 * captions, navigation and the requests the test server records. Submit stays enabled only while
 * the statement holds text.
 */
#include <gtest/gtest.h>

#include "app/jobsearch/ReportJobController.h"
#include "app/jobsearch/TextViewInputCell.h"
#include "kit/ui/TitleInputCell.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/UIDriver.h"
#include "tests/app/jobsearch/JobDetailViewTestSupport.h"

namespace kavro::test {
namespace {

// Returns n copies of unit, or an empty string when n is zero or less; repeat("假", 201) is 201
// characters, one more than the form sends.
std::string repeat(std::string_view unit, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += unit;
  return out;
}

class ReportJobControllerTest : public JobScreenTest {
 protected:
  // Login and navigation come before the form exists. view() then loads the form's views and
  // layoutWindows lays them out, so each test can fetch cells by index path at once.
  void SetUp() override {
    JobScreenTest::SetUp();
    logIn();
    openNavigation();
    form = UIBasicController::create<ReportJobController>();
    form->setJobid("45127603");
    nav->pushViewController(form, false);
    form->view();
    platform::Application::layoutWindows();
  }
  void TearDown() override {
    // The form is released before the base fixture's own teardown runs.
    form.reset();
    JobScreenTest::TearDown();
  }

  // Gives null when row 0 of section 0 is not a TextViewInputCell; typeStatement asserts against
  // that.
  std::shared_ptr<TextViewInputCell> statementCell() {
    return std::dynamic_pointer_cast<TextViewInputCell>(
        form->listReport()->cellForRowAtIndexPath(platform::IndexPath::forRow(0, 0)));
  }
  // Types into the statement as the keyboard would.
  void typeStatement(const std::string& text) {
    auto cell = statementCell();
    ASSERT_TRUE(cell);
    // Focus comes first so the insertion arrives as keyboard input to the text view, which is what
    // updates descriptionData and the submit button.
    cell->textview()->becomeFirstResponder();
    cell->textview()->insertText(text);
  }
  // The right bar button is submit and the left one is cancel; sendAction fires either one as a
  // tap would.
  bool submitEnabled() { return form->navigationItem()->rightBarButtonItem()->isEnabled(); }
  void submit() { form->navigationItem()->rightBarButtonItem()->sendAction(); }
  void cancel() { form->navigationItem()->leftBarButtonItem()->sendAction(); }

  std::shared_ptr<ReportJobController> form;
};

TEST_F(ReportJobControllerTest, TheFormIsPrefilledAndSubmitFollowsTheStatement) {
  EXPECT_EQ(form->title(), text("reportjob_reportjob"));
  EXPECT_EQ(form->mobileData()->getInputValue(), "13800000000");
  EXPECT_EQ(form->emailData()->getInputValue(), "me@example.com");
  EXPECT_FALSE(submitEnabled());
  typeStatement("虚假");
  EXPECT_EQ(form->descriptionData()->getInputValue(), "虚假") << "the record follows every keystroke";
  EXPECT_TRUE(submitEnabled());
  // Each deleteBackward removes one whole character, so two of them empty the two-character
  // statement and disable submit again.
  statementCell()->textview()->deleteBackward();
  statementCell()->textview()->deleteBackward();
  EXPECT_FALSE(submitEnabled());
}

// Each contact value sits on the line of its title, and each field types as its value is written,
// bound again or not: the phone on the number pad, the address on the e-mail keyboard, neither
// with a capital or a correction forced on it.
TEST_F(ReportJobControllerTest, ContactValuesSitOnTheLineOfTheirTitlesAndTypeAsTheyAreWritten) {
  const platform::KeyboardType keyboards[] = {platform::KeyboardType::NumberPad,
                                              platform::KeyboardType::EmailAddress};
  // The second pass runs after reloadData, so the cells are checked both when first configured and
  // when configured again.
  for (int bound = 1; bound <= 2; ++bound) {
    for (int row : {0, 1}) {
      SCOPED_TRACE("row " + std::to_string(row) + ", bound " + std::to_string(bound) + " times");
      auto cell = std::dynamic_pointer_cast<TitleInputCell>(
          form->listReport()->cellForRowAtIndexPath(platform::IndexPath::forRow(row, 1)));
      ASSERT_TRUE(cell);
      const auto& field = *cell->input();
      auto text = field.textRectForBounds(field.bounds());
      // The text must be centred vertically in the field to within half a point.
      EXPECT_NEAR(text.midY(), field.bounds().midY(), 0.5) << field.text();
      EXPECT_EQ(field.keyboardType(), keyboards[row]);
      EXPECT_EQ(field.autocapitalizationType(), platform::TextAutocapitalizationType::None);
      EXPECT_EQ(field.autocorrectionType(), platform::TextAutocorrectionType::No);
      EXPECT_FALSE(field.isSecureTextEntry());
    }
    form->listReport()->reloadData();
    platform::Application::layoutWindows();
  }
}

TEST_F(ReportJobControllerTest, TheStatementKeepsTheSameMarginOnBothSides) {
  auto cell = statementCell();
  ASSERT_TRUE(cell);
  const auto& list = *form->listReport();
  // Puts the text view's bounds in the list's coordinates: the left margin must be at least 10 and
  // the right margin within half a point of it.
  auto shown = cell->textview()->convertRectToView(cell->textview()->bounds(), &list);
  EXPECT_GE(shown.minX(), 10);
  EXPECT_NEAR(list.bounds().width() - shown.maxX(), shown.minX(), 0.5)
      << "x " << shown.minX() << " to " << shown.maxX();
}

TEST_F(ReportJobControllerTest, TheStatementHasTheFocusAsTheFormOpensSoTypingFillsIt) {
  // The form opened over a screen on display, as the job page opens it.
  platform::ViewController::finishPendingTransitions();
  auto opened = UIBasicController::create<ReportJobController>();
  opened->setJobid("45127603");
  nav->pushViewController(opened, true);
  platform::ViewController::finishPendingTransitions();
  platform::Application::layoutWindows();
  // A person types at once, without tapping the statement first.
  ASSERT_TRUE(platform::UIDriver::type("职位已招满")) << platform::UIDriver::lastError();
  EXPECT_EQ(opened->descriptionData()->getInputValue(), "职位已招满");
  EXPECT_TRUE(opened->navigationItem()->rightBarButtonItem()->isEnabled());
}

TEST_F(ReportJobControllerTest, TwoHundredCharactersAreSentAndOneMoreIsRefused) {
  // At 201 characters, submit only shows the length alert and no request is made.
  typeStatement(repeat("假", 201));
  submit();
  ASSERT_TRUE(topAlertView());
  EXPECT_EQ(topAlertView()->message(), text("reportjob_reportinfo_alert"));
  platform::UIDriver::answerAlert(0);
  EXPECT_EQ(server.requestCount(), 0u);

  // Sending ended the editing: the statement is tapped again to shorten it.
  statementCell()->textview()->becomeFirstResponder();
  // One deletion leaves exactly 200 characters, which is accepted; the e-mail is then emptied to
  // show that the phone alone counts as a contact.
  statementCell()->textview()->deleteBackward();
  form->emailData()->setInputValue("");
  submit();
  EXPECT_EQ(hudCaption(), text("common_text_submit_data_now"));
  // settle polls until the server has answered and the form has popped back to the home screen.
  ASSERT_TRUE(settle([&] { return nav->topViewController() == home; })) << "closed after the answer";
  ASSERT_EQ(server.requestCount(), 1u);
  auto request = server.requests()[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_TRUE(request.target.starts_with("/api/market/report.php?accountid=1001&key=k3y&")) << request.target;
  // The body starts with the job id and the percent-encoded statement, and it still carries an
  // e-mail field with an empty value.
  EXPECT_TRUE(request.body.starts_with("jobid=45127603&description=%E5%81%87")) << request.body;
  EXPECT_NE(request.body.find("&telphone=13800000000&email="), std::string::npos) << request.body;
  EXPECT_TRUE(request.body.ends_with("&email=")) << "sent with an empty e-mail";
  EXPECT_EQ(hudCaption(), "举报已提交，感谢您的支持");
}

TEST_F(ReportJobControllerTest, WithoutAnyContactNothingIsSent) {
  typeStatement("虚假信息");
  // With both phone and e-mail empty, the alert joins the contact label with the cannot-be-null
  // text.
  form->mobileData()->setInputValue("");
  form->emailData()->setInputValue("");
  submit();
  ASSERT_TRUE(topAlertView());
  EXPECT_EQ(topAlertView()->message(), text("reportjob_contact_way") + text("alert_detail_cannot_be_null"));
  EXPECT_EQ(server.requestCount(), 0u);
}

TEST_F(ReportJobControllerTest, AServerErrorKeepsTheFormAndASecondPressReplacesTheFirstCall) {
  server.setAnswer("/api/market/report.php", 200, answer(false, 2, "请勿重复举报"));
  typeStatement("虚假信息");
  // Two presses in a row: a single alert carrying the server's own message is awaited, and the
  // form stays on top with its statement kept.
  submit();
  submit();
  ASSERT_TRUE(settle([&] { return topAlertView() != nullptr; }));
  EXPECT_EQ(topAlertView()->message(), "请勿重复举报");
  EXPECT_EQ(nav->topViewController(), form);
  EXPECT_EQ(form->descriptionData()->getInputValue(), "虚假信息");
}

TEST_F(ReportJobControllerTest, AFailedNetworkShowsTheAnswersOwnMessageAndKeepsTheForm) {
  // Nothing listens on port 1, so the request fails and the alert shows that failure's own
  // message.
  platform::Environment::setApiHostUrl("http://127.0.0.1:1");
  typeStatement("虚假信息");
  submit();
  ASSERT_TRUE(settle([&] { return topAlertView() != nullptr; }));
  EXPECT_EQ(topAlertView()->message(), "无法连接到服务器。");
  EXPECT_EQ(nav->topViewController(), form);
  EXPECT_EQ(form->descriptionData()->getInputValue(), "虚假信息");
}

TEST_F(ReportJobControllerTest, LeavingAsksOnlyWhenSomethingChanged) {
  // With nothing changed, cancel pops straight back to the home screen with no question asked.
  cancel();
  EXPECT_EQ(nav->topViewController(), home);

  // The same form is pushed again; changing the e-mail marks it as edited, so cancel asks first.
  // Answer 0 stays on the form and answer 1 leaves.
  nav->pushViewController(form, false);
  form->emailData()->setInputValue("other@example.com");
  cancel();
  ASSERT_TRUE(topAlertView());
  EXPECT_EQ(topAlertView()->message(), text("alert_detail_has_not_saved"));
  platform::UIDriver::answerAlert(0);
  EXPECT_EQ(nav->topViewController(), form);
  cancel();
  platform::UIDriver::answerAlert(1);
  EXPECT_EQ(nav->topViewController(), home);
}

}  // namespace
}  // namespace kavro::test
