#include "app/qt/dialogs/progress_dialogs.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "app/core/window_texts.h"
#include "app/qt/dialog_seam.h"
#include "app/qt/dialogs/dialog_support.h"

namespace sc::qt {

using sc::app::DialogText;
using sc::app::ProgressReport;
using sc::app::StringTable;

namespace {
constexpr int kShowAfterMs = 1000;
constexpr int kBarRange = 1000;
constexpr int kCountdownTickMs = 100;
// At most this much of the caller's text is shown in the countdown.
constexpr qsizetype kMaxCountdownText = 200;
}  // namespace

MillisecondClock SteadyMilliseconds() {
    return [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };
}

ProgressDialog::ProgressDialog(const StringTable& texts, MillisecondClock clock, QWidget* parent)
    : QDialog(parent), clock_(std::move(clock)), created_(clock_()) {
    setObjectName("progressDialog");
    setWindowTitle(QString::fromUtf8(sc::app::kCaption));
    setModal(false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* layout = new QVBoxLayout(this);
    action_ = new QLabel(TextOf(texts, DialogText(238, 1072)), this);
    action_->setObjectName("action");
    action_->setTextFormat(Qt::PlainText);
    action_->setMinimumWidth(360);
    overall_ = new QLabel(this);
    overall_->setObjectName("overall");
    overall_->setTextFormat(Qt::PlainText);
    bar_ = new QProgressBar(this);
    bar_->setObjectName("bar");
    bar_->setRange(0, kBarRange);
    bar_->setTextVisible(false);
    bar_->setAccessibleName(WithoutMnemonic(TextOf(texts, DialogText(238, 1066))));
    cancel_ = new QPushButton(TextOf(texts, DialogText(200, 2)), this);
    cancel_->setObjectName("cancel");
    cancel_->setAccessibleName(WithoutMnemonic(cancel_->text()));
    cancel_->setDefault(true);
    connect(cancel_, &QPushButton::clicked, this, [this] { cancelled_ = true; });
    layout->addWidget(action_);
    layout->addWidget(overall_);
    layout->addWidget(bar_);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(cancel_);
    layout->addLayout(row);
}

bool ProgressDialog::Report(const ProgressReport& report) {
    action_->setText(FromUtf8(report.action));
    overall_->setText(FromUtf8(report.overall));
    bar_->setValue(std::clamp(report.permille, 0, kBarRange));
    bar_->setAccessibleDescription(overall_->text());
    cancel_->setEnabled(report.cancelEnabled);
    if (!isVisible() && (report.showNow || clock_() - created_ >= kShowAfterMs)) ShowNow();
    return !cancelled_;
}

void ProgressDialog::ShowNow() {
    if (parentWidget() != nullptr) {
        const QRect frame = parentWidget()->window()->frameGeometry();
        adjustSize();
        move(frame.center() - rect().center());
    }
    show();
    DialogSeam::Offer(this);
}

void ProgressDialog::reject() {
    if (cancel_->isEnabled()) cancelled_ = true;
}

CountdownDialog::CountdownDialog(const StringTable& texts, int seconds, std::string_view text,
                                 QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      seconds_(seconds) {
    setObjectName("countdownDialog");
    setWindowTitle(QString::fromUtf8(sc::app::kCaption));
    auto* layout = new QVBoxLayout(this);
    bar_ = new QProgressBar(this);
    bar_->setObjectName("bar");
    bar_->setRange(0, std::max(1, seconds) * 1000);
    bar_->setTextVisible(false);
    bar_->setAccessibleName(WithoutMnemonic(TextOf(texts, DialogText(232, 1059))));
    bar_->setMinimumWidth(360);
    auto* label = new QLabel(FromUtf8(text).left(kMaxCountdownText), this);
    label->setObjectName("text");
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    setAccessibleDescription(label->text());
    layout->addWidget(bar_);
    layout->addWidget(label);
}

void CountdownDialog::Run() {
    QElapsedTimer elapsed;
    elapsed.start();
    const qint64 total = static_cast<qint64>(std::max(0, seconds_)) * 1000;
    QTimer tick;
    tick.setInterval(kCountdownTickMs);
    connect(&tick, &QTimer::timeout, this, [&] {
        const qint64 now = elapsed.elapsed();
        bar_->setValue(static_cast<int>(std::min(now, total)));
        if (now >= total) {
            over_ = true;
            tick.stop();
            done(QDialog::Accepted);
        }
    });
    tick.start();
    DialogSeam::Offer(this);
    exec();
}

void CountdownDialog::closeEvent(QCloseEvent* event) {
    if (over_) {
        QDialog::closeEvent(event);
    } else {
        event->ignore();
    }
}

}  // namespace sc::qt
