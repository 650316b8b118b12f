// 图标大全, the atlas: every road sign, road marking, signal, police gesture and dashboard symbol a
// question of the bank shows, by group, each with its name and meaning and the questions that use
// it; a question clicked opens with its picture and its answer below. Names and meanings come from
// the stack (GET /study/atlas), which takes them from the bank's own texts; a picture the bank
// names nowhere is listed under its file name.
//
// How to construct and wire it (as a tab of the study window):
//     auto* atlas = new AtlasPage(nullptr, lease, fetch, fontSize);
//     tabs->addTab(atlas, qt(GBK("图标大全")));
// lease: the user's StudyClientLease (nullptr without a login: the page says so); fetch: the
// window's fetching of bank answers and pictures (called on worker threads; setFetch replaces it).
// The atlas is read off the UI thread when the page is first shown (reload reads it again); it is
// the same for both subjects. setFontSize follows A−/A+.
#pragma once

#include "ReadingPage.h"

#include <QWidget>
#include <core/StudyApi.h>
#include <core/StudyClient.h>
#include <core/StudyPages.h>
#include <map>
#include <memory>
#include <string>
#include <ui/Controls.h>
#include <vector>

class QComboBox;
class QListWidget;

namespace kestrova::study {

class AtlasPage final : public QWidget
{
public:
    AtlasPage(QWidget* parent, std::shared_ptr<core::StudyClientLease> lease, FetchFunction fetch,
              int fontSize);

    // Reads the atlas (off the UI thread); the page reads it itself when it is first shown.
    void reload();
    // The fetching of bank answers and pictures from now on (worker threads).
    void setFetch(FetchFunction fetch);
    // Shows only one group (a row of groupBox; 0 is every group).
    void showGroup(int row);
    // Shows a picture of the list (its row in pictureList) with its name, meaning and questions.
    void choosePicture(int row);
    // Opens a question of the chosen picture (its row in questionList) below it.
    void openQuestion(int row);
    void setFontSize(int points);

    const std::vector<core::AtlasGroup>& groups() const { return m_groups; }
    // The picture chosen, or nullptr.
    const core::AtlasPicture* chosen() const;
    bool isReading() const { return m_reading; }
    int readCount() const { return m_reads; }
    // A picture is being fetched.
    bool isFetchingPicture() const { return m_pictureOut; }

    QComboBox* groupBox;
    QListWidget* pictureList; // the pictures of the groups shown; each row's data is its place
    ui::Label* noteLabel;
    ui::PictureBox* picture;
    ui::Label* nameLabel;
    ui::Label* kindLabel;
    ui::Label* meaningLabel;
    ui::Label* questionsTitle;
    QListWidget* questionList; // each row's data is the question's index
    AnswerView* questionView;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void fillList();
    void showPictureBytes(const std::string& bytes);

    std::shared_ptr<core::StudyClientLease> m_lease;
    FetchFunction m_fetch;
    std::vector<core::AtlasGroup> m_groups;
    std::vector<core::AtlasRow> m_rows;            // every picture, in atlas order
    int m_group = -1;                              // the group shown, -1 for all
    int m_chosen = -1;                             // the chosen picture's place in m_rows
    std::map<std::string, std::string> m_pictures; // image → bytes already fetched
    bool m_reading = false;
    bool m_pictureOut = false;
    int m_reads = 0;
    int m_pictureGeneration = 0;
};

} // namespace kestrova::study
