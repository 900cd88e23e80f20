/*
 * Fills a table with ways to find or invite friends and turns a press in a row into a call on
 * mDelegate. A cell reports to its mCellDelegate, the list, with its own mIndexPath;
 * networkSelectionPressed maps that path to a logical row from 0 to 5 and picks the delegate call.
 * The flag mShowNoResults decides the mapping, so it has to change together with the table's rows
 * and the cells' paths. When the no-results row goes, HoldRowsAt keeps the other rows in place on
 * screen; showNoResultsFound and ViewWillAppear take that gap away again.
 */
#include "social/ui/KAPPA_FriendsNetworkSelectionTableView.h"

#include <algorithm>

#include "platform/uikit/Application.h"
#include "social/core/SocialContext.h"
#include "social/data/KAPPA_StringManager.h"

namespace QZ::Social {

namespace {

constexpr int32_t kTextInviteEmail = 67;
constexpr int32_t kTextSearchPlaceholder = 72;
constexpr int32_t kTextConnectFacebook = 51;
constexpr int32_t kTextConnectGoogle = 52;
constexpr int32_t kTextContacts = 53;
constexpr int32_t kTextContactsDescription = 89;
constexpr int32_t kTextFacebookDescription = 90;
constexpr int32_t kTextGmailDescription = 91;
constexpr int32_t kTextSearchNimbus = 92;
constexpr int32_t kTextChooseSmsEmail = 125;
constexpr int32_t kTextInviteFriends = 127;
constexpr int32_t kTextSms = 263;
constexpr int32_t kTextNoResults = 268;
constexpr int32_t kTextGo = 363;

// Cuts blanks at both ends and keeps those inside. For "  ab " the first kept place is 2 and the
// last is 3, so substr(2, 2) gives "ab"; text of blanks alone gives an empty string.
std::string Trim(const std::string& text) {
    const char* blanks = " \t\r\n";
    const size_t begin = text.find_first_not_of(blanks);
    if (begin == std::string::npos) return {};
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

}  // namespace

// Rows.

KAPPA_FriendsNetworkCell::KAPPA_FriendsNetworkCell(SocialContext& context, std::string reuseIdentifier)
    : KAPPA_TableViewCell(context, std::move(reuseIdentifier)) {
    Outlet("mIconImgView", mIconImgView);
    Outlet("mMoreIconImgView", mMoreIconImgView);
    Outlet("mNetworkNameLblView", mNetworkNameLblView);
    Outlet("mNetworkDescriptionLblView", mNetworkDescriptionLblView);
    Outlet("mNetworkBtnView", mNetworkBtnView);
    Action("networkBtnPressed:", [this](UI::Control&) { networkBtnPressed(); });
}

// Without a string manager the text is empty, so labels and buttons go blank and callers need no
// null test.
std::string KAPPA_FriendsNetworkCell::Text(int32_t number) {
    KAPPA_StringManager* texts = mContext.sharedStringManager();
    return texts ? texts->getStringWithKey(number) : std::string();
}

void KAPPA_FriendsNetworkCell::initialize() {
    KAPPA_TableViewCell::initialize();
    if (mNetworkBtnView) mNetworkBtnView->SetTitle(Text(kTextGo));
    // The nib's frame is taken once, before setDesc first changes the label. A reused cell runs
    // initialize again, and by then the label may have been shrunk to an earlier text.
    if (!once && mNetworkDescriptionLblView) {
        mOriginalDescLabelRect = mNetworkDescriptionLblView->Frame();
        once = true;
    }
}

void KAPPA_FriendsNetworkCell::setDesc(const std::string& text) {
    if (!mNetworkDescriptionLblView) return;
    UI::Label& label = *mNetworkDescriptionLblView;
    // The text is measured inside the nib's size, not the present frame, so a short text shown
    // earlier does not limit a longer one. This needs initialize to have run first. Without an
    // application the height is 0.
    const UI::Size size = mContext.GetApplication() ? mContext.GetApplication()->Text().SizeWithFont(
                                                          text, label.GetFont(), mOriginalDescLabelRect.size,
                                                          label.GetLineBreakMode())
                                                    : UI::Size{};
    const UI::Point origin = label.Frame().origin;
    label.SetFrame(UI::Rect::Make(origin.x, origin.y, mOriginalDescLabelRect.size.width, size.height));
    label.SetText(text);
}

// Begin may delete the no-results row and give this cell a new mIndexPath, so the path must be
// read after it. A cell at row 2 with the no-results row shown stands at row 1 afterwards, and
// both map to logical row 2.
void KAPPA_FriendsNetworkCell::networkBtnPressed() {
    Begin();
    if (mCellDelegate) mCellDelegate->networkSelectionPressed(mIndexPath, std::nullopt);
    End();
}

KAPPA_FriendsNetworkNoResultsCell::KAPPA_FriendsNetworkNoResultsCell(SocialContext& context)
    : KAPPA_TableViewCell(context, getIBIdentifier()) {
    Outlet("mNoResultsTextLabelView", mNoResultsTextLabelView);
    Outlet("mAlertImageView", mAlertImageView);
}

void KAPPA_FriendsNetworkNoResultsCell::initialize() {
    KAPPA_TableViewCell::initialize();
    KAPPA_StringManager* texts = mContext.sharedStringManager();
    if (mNoResultsTextLabelView && texts) mNoResultsTextLabelView->SetText(texts->getStringWithKey(kTextNoResults));
}

KAPPA_FriendsNetworkNimbusCell::KAPPA_FriendsNetworkNimbusCell(SocialContext& context)
    : KAPPA_FriendsNetworkCell(context, getIBIdentifier()) {
    Outlet("mNimbusSearchLblView", mNimbusSearchLblView);
    Outlet("mSearchBtnView", mSearchBtnView);
    Outlet("mSearchTextView", mSearchTextView);
    Action("searchBtnPressed:", [this](UI::Control&) { searchBtnPressed(); });
}

KAPPA_FriendsNetworkNimbusCell::~KAPPA_FriendsNetworkNimbusCell() {
    // The field is shared and can outlive this cell, while its delegate is a plain pointer to the
    // cell.
    if (mSearchTextView) mSearchTextView->SetDelegate(nullptr);
}

void KAPPA_FriendsNetworkNimbusCell::initialize() {
    KAPPA_FriendsNetworkCell::initialize();
    if (mSearchTextView) mSearchTextView->SetDelegate(this);
    if (mSearchBtnView) mSearchBtnView->SetTitle(Text(kTextGo));
}

void KAPPA_FriendsNetworkNimbusCell::viewWillAppear(bool) {
    if (mSearchBtnView) mSearchBtnView->SetTitle(Text(kTextGo));
}

void KAPPA_FriendsNetworkNimbusCell::searchEditingStarted() { Begin(); }

// Reports the press before End. Until then the no-results row may still stand, and mIndexPath and
// mShowNoResults agree; End clears the flag and reloads the table.
void KAPPA_FriendsNetworkNimbusCell::searchBtnPressed() {
    const std::string text = Trim(mSearchTextView ? mSearchTextView->Text() : std::string());
    if (mCellDelegate) {
        // The limit applies to the trimmed text: "Ann" is searched, while "Al" or " Al " goes to
        // networkSearchNimbusError.
        if (UI::Utf16Length(text) > 2) {
            Fdn::Dictionary parameters;
            parameters.Set("searchStr", Fdn::Value(text));
            mCellDelegate->networkSelectionPressed(mIndexPath, parameters);
        } else {
            mCellDelegate->networkSearchNimbusError();
        }
    }
    End();
    hideKeyboard();
}

bool KAPPA_FriendsNetworkNimbusCell::ShouldReturn(UI::TextField&) {
    searchBtnPressed();
    // False because the press is fully handled here: searchBtnPressed has already given up the
    // keyboard through hideKeyboard.
    return false;
}

// Also ends the interaction, so a no-results row still on show goes with the keyboard. A second
// End does nothing, as the list's flag is then off.
void KAPPA_FriendsNetworkNimbusCell::hideKeyboard() {
    if (mSearchTextView) mSearchTextView->ResignFirstResponder();
    End();
}

KAPPA_FriendsNetworkNimbusInviteCell::KAPPA_FriendsNetworkNimbusInviteCell(SocialContext& context)
    : KAPPA_FriendsNetworkCell(context, getIBIdentifier()) {
    Outlet("mNimbusInviteLblView", mNimbusInviteLblView);
    Outlet("mSMSLabelView", mSMSLabelView);
    Outlet("mEmailLabelView", mEmailLabelView);
    Outlet("mInviteBtnView", mInviteBtnView);
    Outlet("mSMSBtnView", mSMSBtnView);
    Outlet("mEmailBtnView", mEmailBtnView);
    Action("smsBtnPressed:", [this](UI::Control&) { smsBtnPressed(); });
    Action("emailBtnPressed:", [this](UI::Control&) { emailBtnPressed(); });
    Action("inviteBtnPressed:", [this](UI::Control&) { inviteBtnPressed(); });
}

void KAPPA_FriendsNetworkNimbusInviteCell::initialize() {
    KAPPA_FriendsNetworkCell::initialize();
    if (mNimbusInviteLblView) mNimbusInviteLblView->SetText(Text(kTextInviteFriends));
    if (mInviteBtnView) mInviteBtnView->SetTitle(Text(kTextGo));
    if (mSMSLabelView) mSMSLabelView->SetText(Text(kTextSms));
    if (mEmailLabelView) mEmailLabelView->SetText(Text(kTextInviteEmail));
    // The tick boxes show the choice: ticked while selected.
    if (UI::Application* application = mContext.GetApplication())
        for (const auto& box : {mSMSBtnView, mEmailBtnView})
            if (box) {
                // The image is set for two states, so Choose needs to change nothing but the
                // selected flag.
                box->SetImage(application->ImageNamed("checkbox.png"));
                box->SetImage(application->ImageNamed("checked.png"), UI::ControlState::kSelected);
            }
}

// Keeps the two boxes opposite, so at most one is ticked after a press. Until the first press
// neither is set by this code.
void KAPPA_FriendsNetworkNimbusInviteCell::Choose(bool sms) {
    Begin();
    if (mSMSBtnView) mSMSBtnView->SetSelected(sms);
    if (mEmailBtnView) mEmailBtnView->SetSelected(!sms);
    End();
}

void KAPPA_FriendsNetworkNimbusInviteCell::inviteBtnPressed() {
    Fdn::Dictionary parameters;
    // Sends "1" for SMS and "0" for anything else, so e-mail is also the answer when no box is
    // ticked.
    parameters.Set("selection", Fdn::Value(std::to_string(mSMSBtnView && mSMSBtnView->IsSelected() ? 1 : 0)));
    Begin();
    if (mCellDelegate) mCellDelegate->networkSelectionPressed(mIndexPath, parameters);
    End();
}

// The list.

KAPPA_FriendsNetworkSelectionTableView::KAPPA_FriendsNetworkSelectionTableView(SocialContext& context,
                                                                               UI::Application& application)
    : KappaViewController(context, application, kNibName) {
    mBindings.Outlet("mTableView", mTableView);
}

KAPPA_FriendsNetworkSelectionTableView::~KAPPA_FriendsNetworkSelectionTableView() {
    // The table is shared and may outlive the list, so its plain pointers back to the list are
    // cleared.
    if (!mTableView) return;
    mTableView->SetDataSource(nullptr);
    mTableView->SetDelegate(nullptr);
}

void KAPPA_FriendsNetworkSelectionTableView::ViewDidLoad() {
    if (!mTableView) return;
    mTableView->SetDataSource(this);
    mTableView->SetDelegate(this);
}

// Both lists are indexed by logical row, and CellForRow reads them with no bounds test, so they
// need kLogicalRows entries in this order. Row 0 has its own cell and text; rows 1 and 5 hide
// their description, hence the empty strings.
void KAPPA_FriendsNetworkSelectionTableView::BuildTexts() {
    mNetworkNames = {"", Text(kTextSearchNimbus), Text(kTextConnectFacebook), Text(kTextConnectGoogle),
                     Text(kTextContacts), Text(kTextChooseSmsEmail)};
    mNetworkDescriptions = {"", "", Text(kTextFacebookDescription), Text(kTextGmailDescription),
                            Text(kTextContactsDescription), ""};
}

void KAPPA_FriendsNetworkSelectionTableView::initialize() {
    BuildTexts();
    // Cleared first, so that a second call does not append six more icons and the index stays the
    // logical row. The first icon just holds place 0, as CellForRow returns early for that row.
    mNetworkIcons.clear();
    for (const char* name : {"alert.png", "logo_back_to_game_btn.png", "btn_facebook.png", "btn_gmail.png",
                             "btn_contacts.png", "btn_sms.png"})
        mNetworkIcons.push_back(App().ImageNamed(name));
    mShowNoResults = mNRRowDeleted = false;
}

void KAPPA_FriendsNetworkSelectionTableView::ViewWillAppear(bool animated) {
    BuildTexts();
    if (!mTableView) return;
    for (const UI::IndexPath& path : mTableView->IndexPathsForVisibleRows())
        // Every row of this table is one of the social rows.
        if (UI::TableViewCell* cell = mTableView->CellForRow(path)) static_cast<KAPPA_TableViewCell*>(cell)->viewWillAppear(animated);
    // The gap is closed before the reload, because it stands for a row that left the earlier
    // layout.
    CloseGap();
    mTableView->ReloadData();
}

// Logical row 0 is the no-results row. While it is hidden, table row 0 is the search (1) and table
// row 4 the invitation (5); while it is shown, table row and logical row are equal.
int KAPPA_FriendsNetworkSelectionTableView::LogicalIndex(int row) const { return mShowNoResults ? row : row + 1; }

template <class Cell>
std::shared_ptr<Cell> KAPPA_FriendsNetworkSelectionTableView::Dequeue(UI::TableView& table) {
    std::shared_ptr<UI::TableViewCell> reused = table.DequeueReusableCell(Cell::getIBIdentifier());
    // The cast holds because each cell class is asked for under its own identifier.
    if (reused) return std::static_pointer_cast<Cell>(reused);
    return KAPPA_TableViewCell::createCell<Cell>(mContext);
}

std::shared_ptr<UI::TableViewCell> KAPPA_FriendsNetworkSelectionTableView::CellForRow(UI::TableView& table,
                                                                                    UI::IndexPath path) {
    const int index = LogicalIndex(path.row);
    if (index == 0) {
        auto cell = Dequeue<KAPPA_FriendsNetworkNoResultsCell>(table);
        if (!cell) return nullptr;
        cell->initialize();
        if (cell->mNoResultsTextLabelView) cell->mNoResultsTextLabelView->SetTextColor(customTextColor);
        cell->mIndexPath = path;
        return cell;
    }
    std::shared_ptr<KAPPA_FriendsNetworkCell> cell;
    if (index == 1) {
        auto search = Dequeue<KAPPA_FriendsNetworkNimbusCell>(table);
        if (search && search->mSearchTextView) search->mSearchTextView->SetPlaceholder(Text(kTextSearchPlaceholder));
        // Kept so that resetInfoForPrivacy can clear the typed text and networkSelectionPressed
        // can drop the keyboard without looking up the row.
        mNimbusSearchCell = search;
        cell = search;
    } else if (index == 5) {
        cell = Dequeue<KAPPA_FriendsNetworkNimbusInviteCell>(table);
    } else if (index < kLogicalRows) {
        cell = Dequeue<KAPPA_FriendsNetworkCell>(table);
    }
    if (!cell) return nullptr;
    // Runs for reused cells too. It must come before setDesc, which needs the rectangle recorded
    // on the first run.
    cell->initialize();
    if (cell->mNetworkNameLblView) cell->mNetworkNameLblView->SetText(mNetworkNames[size_t(index)]);
    if (index == 1 || index == 5) {
        if (cell->mNetworkDescriptionLblView) cell->mNetworkDescriptionLblView->SetHidden(true);
    } else {
        cell->setDesc(mNetworkDescriptions[size_t(index)]);
    }
    if (cell->mIconImgView && size_t(index) < mNetworkIcons.size()) cell->mIconImgView->SetImage(mNetworkIcons[size_t(index)]);
    if (cell->mMoreIconImgView) cell->mMoreIconImgView->SetHidden(true);
    if (cell->mNetworkBtnView) cell->mNetworkBtnView->SetHidden(false);
    cell->mCellDelegate = this;
    // The path goes back to the list with a press, so a cell must carry the row it stands at now.
    cell->mIndexPath = path;
    return cell;
}

// A tap on any row dismisses the no-results row. The offset is worked out before the reload, and
// HoldRowsAt then puts the remaining rows where they were.
void KAPPA_FriendsNetworkSelectionTableView::DidSelectRow(UI::TableView&, UI::IndexPath) {
    if (!mShowNoResults) return;
    mShowNoResults = mNRRowDeleted = false;
    if (!mTableView) return;
    const double offset = mTableView->ContentOffset().y - HeightForRow(*mTableView, {0, 0});
    mTableView->ReloadData();
    HoldRowsAt(offset);
}

void KAPPA_FriendsNetworkSelectionTableView::showNoResultsFound(bool show) {
    mShowNoResults = show;
    mNRRowDeleted = false;
    if (!mTableView) return;
    // An old gap must go before the reload; otherwise the new first row would start below the
    // empty space.
    CloseGap();
    mTableView->ReloadData();
    if (show) mTableView->ScrollToRow({0, 0});
}

void KAPPA_FriendsNetworkSelectionTableView::HoldRowsAt(double offset) {
    UI::EdgeInsets inset = mTableView->ContentInset();
    // The inset grows by just what the offset needs above the first row. From y 0 the offset is
    // -66: with no inset, 66 is added and the rows stay put. From y 100 it is 34, so nothing is
    // added.
    const double more = std::max(0.0, -offset - inset.top);
    inset.top += more;
    mGap += more;
    mTableView->SetContentInset(inset);
    mTableView->SetContentOffset({mTableView->ContentOffset().x, offset});
}

void KAPPA_FriendsNetworkSelectionTableView::CloseGap() {
    if (!mTableView || mGap == 0) return;
    UI::EdgeInsets inset = mTableView->ContentInset();
    // Takes back no more than HoldRowsAt added, so an inset set by others stays. Zeroing mGap
    // keeps a second call from taking it off twice.
    inset.top -= mGap;
    mGap = 0;
    mTableView->SetContentInset(inset);
}

void KAPPA_FriendsNetworkSelectionTableView::resetInfoForPrivacy() {
    if (mNimbusSearchCell && mNimbusSearchCell->mSearchTextView) mNimbusSearchCell->mSearchTextView->SetText("");
}

void KAPPA_FriendsNetworkSelectionTableView::controlHasBeenInteractedWithBegin(const UI::IndexPath&) {
    if (!mShowNoResults) return;
    // Cleared before DeleteRows, so NumberOfRows already answers 5 when the row goes. LogicalIndex
    // shifts by one from here on, which is why the visible cells get new paths below.
    mShowNoResults = false;
    mNRRowDeleted = true;
    if (!mTableView) return;
    const double offset = mTableView->ContentOffset().y - HeightForRow(*mTableView, {0, 0});
    // The rows that stay keep their cells (the search row keeps its field and keyboard); they
    // take the paths they now stand at, as rows made later do, so that a path always maps to
    // the row's network the same way.
    mTableView->DeleteRows({{0, 0}});
    HoldRowsAt(offset);
    for (const UI::IndexPath& path : mTableView->IndexPathsForVisibleRows())
        if (UI::TableViewCell* cell = mTableView->CellForRow(path)) static_cast<KAPPA_TableViewCell*>(cell)->mIndexPath = path;
}

// Does nothing after a Begin that removed the row. It matters for a press with no Begin before it,
// such as the search button used without editing the field; here a reload is enough.
void KAPPA_FriendsNetworkSelectionTableView::controlHasBeenInteractedWithEnd(const UI::IndexPath&) {
    if (!mShowNoResults) return;
    mShowNoResults = mNRRowDeleted = false;
    if (!mTableView) return;
    const double offset = mTableView->ContentOffset().y - HeightForRow(*mTableView, {0, 0});
    mTableView->ReloadData();
    HoldRowsAt(offset);
}

void KAPPA_FriendsNetworkSelectionTableView::networkSelectionPressed(const UI::IndexPath& path,
                                                                     const std::optional<Fdn::Dictionary>& parameters) {
    // Worked out before the delegate is called, since its answer may change mShowNoResults and
    // with it the mapping.
    const int index = LogicalIndex(path.row);
    auto text = [&](const char* key) { return parameters ? parameters->Get(key) : Fdn::Value(); };
    if (mDelegate) {
        switch (index) {
        case 1: mDelegate->searchFriend(text("searchStr").String()); break;
        case 2: mDelegate->connectToNetwork(2); break;
        case 3: mDelegate->connectToNetwork(3); break;
        // The number passed on is the network's, not the logical row's: row 4 passes 0.
        case 4: mDelegate->connectToNetwork(0); break;
        case 5:
            mDelegate->setSearchNetworkType(5);
            // The null result means no chosen person, so the message is opened without a
            // recipient.
            if (text("selection").IntValue() != 0) mDelegate->inviteBySMS(nullptr);
            else mDelegate->inviteByEmail(nullptr);
            break;
        default: break;
        }
    }
    if (mNimbusSearchCell) mNimbusSearchCell->hideKeyboard();
}

void KAPPA_FriendsNetworkSelectionTableView::networkSearchNimbusError() {
    if (mDelegate) mDelegate->networkSearchNimbusError();
}

}  // namespace QZ::Social
