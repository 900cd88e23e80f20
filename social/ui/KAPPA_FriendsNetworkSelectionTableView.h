#pragma once
// The add-friends tab's list of ways to find people: a search of the platform by name or e-mail,
// Facebook friends, Gmail contacts, the address book and a free invitation by SMS or e-mail,
// with a no-results row at the top after a search found nobody. Its rows tell the list, which
// tells the friends screen.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "social/data/KAPPA_SocialUserSearchResult.h"
#include "social/data/KappaWidgets.h"
#include "social/ui/KappaViewController.h"

namespace QZ::Social {

// What the rows tell the list, each with its row.
class KAPPA_FriendsNetworkCellDelegate {
public:
    virtual ~KAPPA_FriendsNetworkCellDelegate() = default;
    virtual void controlHasBeenInteractedWithBegin(const UI::IndexPath&) {}
    virtual void controlHasBeenInteractedWithEnd(const UI::IndexPath&) {}
    virtual void networkSelectionPressed(const UI::IndexPath&, const std::optional<Fdn::Dictionary>&) {}
    virtual void networkSearchNimbusError() {}
};

// What the list asks of the friends screen.
class KAPPA_FriendsNetworkSelectionViewDelegate {
public:
    virtual ~KAPPA_FriendsNetworkSelectionViewDelegate() = default;
    virtual void inviteBySMS(std::shared_ptr<KAPPA_SocialUserSearchResult>) {}
    virtual void inviteByEmail(std::shared_ptr<KAPPA_SocialUserSearchResult>) {}
    virtual void searchFriend(const std::string&) {}
    virtual void connectToNetwork(int32_t) {}
    virtual void setSearchNetworkType(int32_t) {}
    virtual void networkSearchNimbusError() {}
};

class KAPPA_FriendsNetworkCell : public KAPPA_TableViewCell {
public:
    static constexpr const char* kClassName = "KAPPA_FriendsNetworkCell";
    static constexpr const char* kNibName = "KAPPA_FriendsNetworkCell";
    static constexpr const char* getIBIdentifier() { return "CellFriendsNetwork"; }
    explicit KAPPA_FriendsNetworkCell(SocialContext& context, std::string reuseIdentifier = getIBIdentifier());
    const char* ClassName() const override { return kClassName; }
    void initialize() override;
    // The description keeps the nib's width and takes the height it needs.
    void setDesc(const std::string& text);
    void networkBtnPressed();

    KAPPA_FriendsNetworkCellDelegate* mCellDelegate = nullptr;  // not owned
    std::shared_ptr<UI::ImageView> mIconImgView, mMoreIconImgView;
    std::shared_ptr<UI::Label> mNetworkNameLblView, mNetworkDescriptionLblView;
    std::shared_ptr<UI::Button> mNetworkBtnView;
    UI::Rect mOriginalDescLabelRect;

protected:
    std::string Text(int32_t number);
    void Begin() {
        if (mCellDelegate) mCellDelegate->controlHasBeenInteractedWithBegin(mIndexPath);
    }
    void End() {
        if (mCellDelegate) mCellDelegate->controlHasBeenInteractedWithEnd(mIndexPath);
    }

private:
    bool once = false;
};

class KAPPA_FriendsNetworkNoResultsCell final : public KAPPA_TableViewCell {
public:
    static constexpr const char* kClassName = "KAPPA_FriendsNetworkNoResultsCell";
    static constexpr const char* kNibName = "KAPPA_FriendsNetworkNoResultsCell";
    static constexpr const char* getIBIdentifier() { return "CellFriendsNetworkNoResults"; }
    explicit KAPPA_FriendsNetworkNoResultsCell(SocialContext& context);
    const char* ClassName() const override { return kClassName; }
    void initialize() override;

    std::shared_ptr<UI::Label> mNoResultsTextLabelView;
    std::shared_ptr<UI::ImageView> mAlertImageView;
};

// The search row: a text field and its go button.
class KAPPA_FriendsNetworkNimbusCell final : public KAPPA_FriendsNetworkCell, public UI::TextFieldDelegate {
public:
    static constexpr const char* kClassName = "KAPPA_FriendsNetworkNimbusCell";
    static constexpr const char* kNibName = "KAPPA_FriendsNetworkNimbusCell";
    static constexpr const char* getIBIdentifier() { return "CellFriendsNetworkNimbus"; }
    explicit KAPPA_FriendsNetworkNimbusCell(SocialContext& context);
    ~KAPPA_FriendsNetworkNimbusCell() override;
    const char* ClassName() const override { return kClassName; }
    void initialize() override;
    void viewWillAppear(bool animated) override;
    void searchEditingStarted();
    // More than 2 characters after trimming are searched; fewer are refused.
    void searchBtnPressed();
    void hideKeyboard();
    void DidBeginEditing(UI::TextField&) override { searchEditingStarted(); }
    // Return searches, as Go does (the keyboard goes with it).
    bool ShouldReturn(UI::TextField& field) override;

    std::shared_ptr<UI::Label> mNimbusSearchLblView;
    std::shared_ptr<UI::Button> mSearchBtnView;
    std::shared_ptr<UI::TextField> mSearchTextView;
};

// The free invitation row: SMS or e-mail, then its go button.
class KAPPA_FriendsNetworkNimbusInviteCell final : public KAPPA_FriendsNetworkCell {
public:
    static constexpr const char* kClassName = "KAPPA_FriendsNetworkNimbusInviteCell";
    static constexpr const char* kNibName = "KAPPA_FriendsNetworkNimbusInviteCell";
    static constexpr const char* getIBIdentifier() { return "CellFriendsNetworkNimbusInvite"; }
    explicit KAPPA_FriendsNetworkNimbusInviteCell(SocialContext& context);
    const char* ClassName() const override { return kClassName; }
    void initialize() override;
    void smsBtnPressed() { Choose(true); }
    void emailBtnPressed() { Choose(false); }
    void inviteBtnPressed();

    std::shared_ptr<UI::Label> mNimbusInviteLblView, mSMSLabelView, mEmailLabelView;
    std::shared_ptr<UI::Button> mInviteBtnView, mSMSBtnView, mEmailBtnView;

private:
    void Choose(bool sms);
};

class KAPPA_FriendsNetworkSelectionTableView final : public KappaViewController,
                                                     public UI::TableViewDataSource,
                                                     public UI::TableViewDelegate,
                                                     public KAPPA_FriendsNetworkCellDelegate {
public:
    static constexpr const char* kNibName = "KAPPA_FriendsNetworkSelectionTableView";
    static constexpr int kLogicalRows = 6;

    KAPPA_FriendsNetworkSelectionTableView(SocialContext& context, UI::Application& application);
    ~KAPPA_FriendsNetworkSelectionTableView() override;
    const char* ClassName() const override { return kNibName; }
    void ViewDidLoad() override;
    void ViewWillAppear(bool animated) override;

    void initialize();
    void showNoResultsFound(bool show);
    void resetTableView() { showNoResultsFound(false); }
    void resetInfoForPrivacy();
    // The logical row a table row stands for.
    int LogicalIndex(int row) const;

    int NumberOfRows(UI::TableView&, int) override { return mShowNoResults ? kLogicalRows : kLogicalRows - 1; }
    std::shared_ptr<UI::TableViewCell> CellForRow(UI::TableView& table, UI::IndexPath path) override;
    double HeightForRow(UI::TableView&, UI::IndexPath) override { return 66; }
    void DidSelectRow(UI::TableView& table, UI::IndexPath path) override;

    void controlHasBeenInteractedWithBegin(const UI::IndexPath& path) override;
    void controlHasBeenInteractedWithEnd(const UI::IndexPath& path) override;
    void networkSelectionPressed(const UI::IndexPath& path, const std::optional<Fdn::Dictionary>& parameters) override;
    void networkSearchNimbusError() override;

    KAPPA_FriendsNetworkSelectionViewDelegate* mDelegate = nullptr;  // not owned
    std::shared_ptr<UI::TableView> mTableView;
    std::vector<std::string> mNetworkNames, mNetworkDescriptions;
    std::vector<std::shared_ptr<UI::Image>> mNetworkIcons;
    bool mShowNoResults = false;
    // The no-results row went by a deletion (not a reload) since the last reload.
    bool mNRRowDeleted = false;
    std::shared_ptr<KAPPA_FriendsNetworkNimbusCell> mNimbusSearchCell;
    UI::Color customTextColor = kDefaultInterfaceTextColor;
    // Room above the first row left where the no-results row stood, until the next reload.
    double mGap = 0;

private:
    void BuildTexts();
    // The no-results row went: the rows that stay keep their place on screen, the list scrolled
    // by the row's height to `offset`, into a gap above its first row when it stood at its top,
    // so a press aimed at a row's control (the search's Go) still lands on it.
    void HoldRowsAt(double offset);
    // The gap closed: the list's first row at its top again.
    void CloseGap();
    template <class Cell>
    std::shared_ptr<Cell> Dequeue(UI::TableView& table);
};

}  // namespace QZ::Social
