// Helpers shared by the workflow suites: a temporary folder, small image files, button
// lookup and an answering machine for the modal dialogs the handlers open.
#pragma once

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QListWidgetItem>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <vips/vips8>

#include "app/vantoline_app.h"
#include "support/image_fixtures.h"

namespace workflow_test {

namespace fs = std::filesystem;

using fixtures::TempDir;

// Writes a flat-coloured image (format from the suffix) and returns its path.
inline fs::path write_image(const fs::path& path, int width, int height,
                            std::vector<double> colour = {200, 120, 40}) {
    fs::create_directories(path.parent_path());
    vips::VImage image =
        (vips::VImage::black(
             width, height, vips::VImage::option()->set("bands", static_cast<int>(colour.size()))) +
         colour)
            .cast(VIPS_FORMAT_UCHAR);
    if (colour.size() >= 3) {
        image = image.copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
    }
    image.write_to_file(path.c_str());
    return path;
}

// A file with an image suffix whose content is no image: inspection rejects it.
inline fs::path write_junk(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "not an image";
    return path;
}

inline QPushButton* button_captioned(const QWidget* root, const QString& caption) {
    for (QPushButton* button : root->findChildren<QPushButton*>()) {
        if (button->text() == caption) {
            return button;
        }
    }
    return nullptr;
}

inline QStringList label_texts(const QWidget* root) {
    QStringList texts;
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        texts.push_back(label->text());
    }
    return texts;
}

// Answers every modal dialog that opens while it lives: `answer` receives the dialog
// (to inspect and close it). Each dialog seen is counted once. Without an answer the
// dialog is rejected, so a test never hangs on an unexpected modal.
class ModalResponder {
  public:
    using Answer = std::function<void(QWidget*)>;

    explicit ModalResponder(Answer answer = {}) : answer_(std::move(answer)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start(5);
    }

    int seen() const { return seen_; }

  private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            last_ = nullptr;  // the next dialog may reuse the same address
            return;
        }
        if (modal == last_) {
            return;
        }
        last_ = modal;
        ++seen_;
        if (answer_) {
            answer_(modal);
        }
        if (modal->isVisible()) {
            QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
        }
    }

    Answer answer_;
    QTimer timer_;
    QWidget* last_ = nullptr;
    int seen_ = 0;
};

// A fresh main window and a temporary folder for its files, per test.
class WindowTest : public ::testing::Test {
  protected:
    // The window's button captioned `caption` (UTF-8); a missing one fails the test.
    QPushButton* button(const char* caption) {
        QPushButton* found = button_captioned(window.get(), QString::fromUtf8(caption));
        EXPECT_NE(found, nullptr) << caption;
        return found;
    }

    TempDir tmp;
    std::unique_ptr<VantolineApp> window = std::make_unique<VantolineApp>();
};

// The queue list's row captions, in order.
inline QStringList row_texts(const VantolineApp& window) {
    QStringList texts;
    for (int i = 0; i < window.queue_list->count(); ++i) {
        texts.push_back(window.queue_list->item(i)->text());
    }
    return texts;
}

// The titles of the queued artworks, in order.
inline std::vector<std::string> queued_titles(const VantolineApp& window) {
    std::vector<std::string> titles;
    for (const auto& item : window.artworks) {
        titles.push_back(item.title);
    }
    return titles;
}

}  // namespace workflow_test
