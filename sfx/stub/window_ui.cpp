#include "sfx/stub/window_ui.h"

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_File_Chooser.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Native_File_Chooser.H>
#include <FL/Fl_Progress.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Secret_Input.H>
#include <FL/fl_ask.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "platform/secure_memory.h"
#include "sfx/stub/stub_signals.h"

namespace sc::sfx::stub {
namespace {

constexpr int kTextSize = 14;
constexpr int kMargin = 15;
constexpr int kChooserLabelCount = 14;

// FLTK draws "@..." at either end of a label as a symbol; "@@" is a plain "@".
std::string Label(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        out += c;
        if (c == '@') out += '@';
    }
    return out;
}

std::string BaseName(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

int TextWidth(std::string_view text) {
    fl_font(FL_HELVETICA, kTextSize);
    const std::string label = Label(WithoutAccelerator(text));
    return static_cast<int>(fl_width(label.c_str()));
}

// Height of `text` wrapped to `width`.
int WrappedHeight(const std::string& label, int width) {
    fl_font(FL_HELVETICA, kTextSize);
    int w = width;
    int h = 0;
    fl_measure(label.c_str(), w, h, 0);
    return std::max(h, kTextSize + 6);
}

std::size_t Utf8Length(const char* text) {
    std::size_t n = 0;
    for (const char* p = text; *p != '\0'; ++p) {
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80) ++n;
    }
    return n;
}

// Opens `url` (an address, or a folder as an absolute path) with the desktop's handler, without
// waiting for it.
void OpenAddress(const std::string& url) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::setsid();
        if (::fork() == 0) {
            ::execlp("xdg-open", "xdg-open", url.c_str(), static_cast<char*>(nullptr));
        }
        ::_exit(0);
    }
    if (child > 0) (void)::waitpid(child, nullptr, 0);
}

// Puts `window` in the middle of `over` when that is shown, else of the screen's work area.
void Centre(Fl_Window& window, Fl_Window* over) {
    int x = 0;
    int y = 0;
    int w = 0;
    int h = 0;
    if (over != nullptr && over->shown()) {
        x = over->x();
        y = over->y();
        w = over->w();
        h = over->h();
    } else {
        Fl::screen_work_area(x, y, w, h);
    }
    window.position(x + (w - window.w()) / 2, y + (h - window.h()) / 2);
}

// FLTK's own dialogs and file chooser in the user's language. FLTK keeps the pointers: the
// texts are copied into storage that lasts as long as the program.
void TranslateFltk(const StringTable& texts) {
    static std::string kept[kChooserLabelCount + 5];
    std::size_t i = 0;
    auto keep = [&](std::string_view text) {
        kept[i] = std::string(text);
        return kept[i++].c_str();
    };
    const char** chooserLabels[kChooserLabelCount] = {
        &Fl_File_Chooser::add_favorites_label, &Fl_File_Chooser::all_files_label,
        &Fl_File_Chooser::custom_filter_label, &Fl_File_Chooser::existing_file_label,
        &Fl_File_Chooser::favorites_label,     &Fl_File_Chooser::filename_label,
        &Fl_File_Chooser::filesystems_label,   &Fl_File_Chooser::manage_favorites_label,
        &Fl_File_Chooser::new_directory_label, &Fl_File_Chooser::new_directory_tooltip,
        &Fl_File_Chooser::preview_label,       &Fl_File_Chooser::save_label,
        &Fl_File_Chooser::show_label,          &Fl_File_Chooser::hidden_label,
    };
    for (int k = 0; k < kChooserLabelCount; ++k) {
        *chooserLabels[k] = keep(texts.Text(text::kChooserFirst + k));
    }
    fl_ok = keep(texts.Text(text::kChooserOk));
    fl_close = keep(texts.Text(text::kChooserClose));
    fl_cancel = keep(texts.ControlText(text::kCancelButton));
    fl_yes = keep(texts.ControlText(text::kYesButton));
    fl_no = keep(texts.ControlText(text::kNoButton));
}

// Runs `window` modally until it is hidden, or a signal asks the program to end.
void RunModal(Fl_Window& window) {
    window.set_modal();
    window.show();
    while (window.shown()) {
        Fl::wait(0.2);
        if (QuitRequested()) window.hide();
    }
}

// The web link: blue, underlined, the hand cursor while the mouse is over it; a click opens the
// address.
class WebLink : public Fl_Box {
  public:
    WebLink(int x, int y, int w, int h, std::string address)
        : Fl_Box(x, y, w, h), address_(std::move(address)) {
        box(FL_NO_BOX);
        labelcolor(FL_BLUE);
        labelsize(kTextSize);
        align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE);
    }
    int handle(int event) override {
        switch (event) {
            case FL_ENTER:
                if (!address_.empty()) window()->cursor(FL_CURSOR_HAND);
                return 1;
            case FL_LEAVE:
                window()->cursor(FL_CURSOR_DEFAULT);
                return 1;
            case FL_PUSH:
                return 1;
            case FL_RELEASE:
                if (!address_.empty() && Fl::event_inside(this)) OpenAddress(address_);
                return 1;
            default:
                return Fl_Box::handle(event);
        }
    }
    void draw() override {
        Fl_Box::draw();
        if (label() == nullptr) return;
        fl_font(labelfont(), labelsize());
        const int width = std::min(static_cast<int>(fl_width(label())), w());
        const int base = y() + (h() + fl_height()) / 2 - fl_descent() + 1;
        fl_color(labelcolor());
        fl_line(x() + 3, base, x() + 3 + width, base);
    }

  private:
    std::string address_;
};

// Which button ended a dialog (-1: the window was closed).
struct Outcome {
    Fl_Window* window = nullptr;
    int result = -1;
};

// One button's answer.
struct Choice {
    Outcome* outcome = nullptr;
    int value = 0;
};

void EndWith(Fl_Widget*, void* data) {
    auto* choice = static_cast<Choice*>(data);
    choice->outcome->result = choice->value;
    choice->outcome->window->hide();
}

}  // namespace

// ---- main dialog --------------------------------------------------------------------------

class MainDialog : public Fl_Double_Window {
  public:
    MainDialog(const StringTable& texts, Extractor& extractor, const std::string& stubPath)
        : Fl_Double_Window(560, 330), texts_(texts), extractor_(extractor) {
        copy_label(
            (std::string(texts.Text(text::kMainTitle)) + " [" + BaseName(stubPath) + "]").c_str());
        const int labelWidth = std::max({TextWidth(texts.ControlText(text::kSourceLabel)),
                                         TextWidth(texts.ControlText(text::kPasswordLabel)),
                                         TextWidth(texts.ControlText(text::kTargetLabel))}) +
                               12;
        const int fieldX = kMargin + labelWidth;
        const int fieldW = w() - kMargin - fieldX;
        int y = kMargin;

        auto* sourceLabel = new Fl_Box(kMargin, y, labelWidth - 2, 24);
        StaticText(sourceLabel, WithoutAccelerator(texts.ControlText(text::kSourceLabel)));
        sourceLabel->align(FL_ALIGN_RIGHT | FL_ALIGN_INSIDE);
        auto* source = new Fl_Box(fieldX, y, fieldW, 24);
        StaticText(source, stubPath);
        source->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
        y += 30;

        auto* aes = new Fl_Box(kMargin, y, w() - 2 * kMargin, 24);
        StaticText(aes, std::string(texts.ControlText(text::kAesNotice)));
        y += 36;

        password_ = new Fl_Secret_Input(fieldX, y, fieldW, 26);
        password_->copy_label(std::string(texts.ControlText(text::kPasswordLabel)).c_str());
        password_->labelsize(kTextSize);
        password_->textsize(kTextSize);
        // FLTK counts bytes; the 32-character limit is kept in OnPassword.
        password_->maximum_size(static_cast<int>(kMaxPasswordChars) * 4);
        password_->when(FL_WHEN_CHANGED);
        password_->callback(&MainDialog::OnPassword, this);
        y += 36;

        target_ = new Fl_Input(fieldX, y, fieldW - 40, 26);
        target_->copy_label(std::string(texts.ControlText(text::kTargetLabel)).c_str());
        target_->labelsize(kTextSize);
        target_->textsize(kTextSize);
        target_->value(Extractor::DefaultTarget(stubPath).c_str());
        auto* browse = new Fl_Button(w() - kMargin - 34, y, 34, 26, "...");
        browse->callback(&MainDialog::OnBrowse, this);
        // The wrong-password note, in the gap below the target.
        note_ = new Fl_Box(fieldX, y + 27, fieldW, 16);
        note_->box(FL_NO_BOX);
        note_->labelsize(kTextSize - 2);
        note_->labelcolor(FL_RED);
        note_->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
        y += 44;

        const std::string invitationText(texts.ControlText(text::kDownloadInvitation));
        const int invitationH = WrappedHeight(Label(invitationText), w() - 2 * kMargin - 6);
        auto* invitation = new Fl_Box(kMargin, y, w() - 2 * kMargin, invitationH);
        StaticText(invitation, invitationText);
        y += invitationH;
        const std::optional<std::string_view> address = texts.LoadLocalText(text::kWebAddress);
        auto* link = new WebLink(kMargin, y, w() - 2 * kMargin, 22,
                                 address ? std::string(*address) : std::string());
        link->copy_label(Label(texts.ControlText(text::kWebLink)).c_str());
        y += 32;

        auto* version = new Fl_Box(kMargin, y, w() - 2 * kMargin, 40);
        StaticText(version, FormatText(texts.Text(text::kVersionNotice), {kStubVersion}));
        version->labelcolor(fl_darker(FL_GRAY));
        y += 50;

        const int buttonY = y;
        // Room for the label and the return-key mark.
        const int extractW = std::max(120, TextWidth(texts.ControlText(text::kExtractButton)) + 50);
        const int cancelW = std::max(100, TextWidth(texts.ControlText(text::kCancelButton)) + 30);
        extract_ =
            new Fl_Return_Button(w() - kMargin - cancelW - 10 - extractW, buttonY, extractW, 30);
        extract_->copy_label(std::string(texts.ControlText(text::kExtractButton)).c_str());
        extract_->labelsize(kTextSize);
        extract_->callback(&MainDialog::OnExtract, this);
        extract_->deactivate();
        auto* cancel = new Fl_Button(w() - kMargin - cancelW, buttonY, cancelW, 30);
        cancel->copy_label(std::string(texts.ControlText(text::kCancelButton)).c_str());
        cancel->labelsize(kTextSize);
        cancel->callback([](Fl_Widget*, void* self) { static_cast<MainDialog*>(self)->hide(); },
                         this);
        end();
        size(w(), buttonY + 30 + kMargin);
        callback([](Fl_Widget* self, void*) { self->hide(); });
        password_->take_focus();
    }

    ~MainDialog() override {
        // The field's text is the password: wipe it before FLTK frees it.
        WipePassword();
    }

    // The note below the target; empty removes it.
    void SetNote(std::string_view text) {
        note_->copy_label(text.empty() ? nullptr : Label(text).c_str());
        redraw();
    }

  private:
    static void StaticText(Fl_Box* box, std::string_view text) {
        box->box(FL_NO_BOX);
        box->labelsize(kTextSize);
        box->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
        box->copy_label(Label(text).c_str());
    }

    void WipePassword() {
        const int size = password_->size();
        if (size > 0) {
            // Overwrite in place, then empty: FLTK keeps the text in its own buffer.
            std::string zeros(static_cast<std::size_t>(size), ' ');
            password_->replace(0, size, zeros.c_str(), size);
            password_->value("");
        }
    }

    static void OnPassword(Fl_Widget*, void* data) {
        auto* self = static_cast<MainDialog*>(data);
        const char* value = self->password_->value();
        if (Utf8Length(value) > kMaxPasswordChars) {
            std::size_t chars = 0;
            std::size_t i = 0;
            for (; value[i] != '\0'; ++i) {
                if ((static_cast<unsigned char>(value[i]) & 0xC0) != 0x80) {
                    if (chars == kMaxPasswordChars) break;
                    ++chars;
                }
            }
            self->password_->replace(static_cast<int>(i), self->password_->size(), nullptr, 0);
        }
        if (self->password_->size() > 0) {
            self->extract_->activate();
        } else {
            self->extract_->deactivate();
        }
    }

    // The desktop's folder chooser where FLTK reaches it (GTK), else FLTK's own.
    static void OnBrowse(Fl_Widget*, void* data) {
        auto* self = static_cast<MainDialog*>(data);
        const std::string title(self->texts_.Text(text::kBrowseTitle));
        Fl_Native_File_Chooser chooser(Fl_Native_File_Chooser::BROWSE_DIRECTORY);
        chooser.title(title.c_str());
        chooser.directory(self->target_->value());
        const char* chosen = chooser.show() == 0 ? chooser.filename() : nullptr;
        if (chosen != nullptr && *chosen != '\0') {
            std::string folder = chosen;
            while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
            self->target_->value(folder.c_str());
        }
        self->password_->take_focus();
    }

    static void OnExtract(Fl_Widget*, void* data) {
        auto* self = static_cast<MainDialog*>(data);
        if (self->password_->size() == 0) return;
        std::string password(self->password_->value());
        const std::string target(self->target_->value());
        const AfterAttempt next = self->extractor_.Extract(password, target);
        SecureZero(password);
        if (QuitRequested()) {
            self->hide();
            return;
        }
        switch (next) {
            case AfterAttempt::End:
                self->hide();
                break;
            case AfterAttempt::RetryTarget:
                self->target_->take_focus();
                break;
            case AfterAttempt::RetryPassword:
                self->WipePassword();
                self->extract_->deactivate();
                self->password_->take_focus();
                break;
        }
    }

    const StringTable& texts_;
    Extractor& extractor_;
    Fl_Secret_Input* password_ = nullptr;
    Fl_Input* target_ = nullptr;
    Fl_Box* note_ = nullptr;
    Fl_Return_Button* extract_ = nullptr;
};

// ---- progress window ----------------------------------------------------------------------

class ProgressWindow : public Fl_Double_Window {
  public:
    explicit ProgressWindow(const StringTable& texts) : Fl_Double_Window(460, 150) {
        copy_label(std::string(texts.Text(text::kProgressTitle)).c_str());
        file_ = new Fl_Box(kMargin, kMargin, w() - 2 * kMargin, 24);
        overall_ = new Fl_Box(kMargin, kMargin + 28, w() - 2 * kMargin, 24);
        for (Fl_Box* b : {file_, overall_}) {
            b->box(FL_NO_BOX);
            b->labelsize(kTextSize);
            b->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
        }
        bar_ = new Fl_Progress(kMargin, kMargin + 58, w() - 2 * kMargin, 20);
        bar_->minimum(0);
        bar_->maximum(1000);
        bar_->selection_color(FL_BLUE);
        auto* cancel = new Fl_Button(w() - kMargin - 100, h() - kMargin - 30, 100, 30);
        cancel->copy_label(std::string(texts.ControlText(text::kCancelButton)).c_str());
        cancel->labelsize(kTextSize);
        cancel->callback(
            [](Fl_Widget*, void* self) { static_cast<ProgressWindow*>(self)->Cancel(); }, this);
        end();
        callback([](Fl_Widget* self, void*) { static_cast<ProgressWindow*>(self)->Cancel(); });
        set_modal();
    }

    void Update(std::string_view overall, std::string_view file, int permille) {
        if (!file.empty()) file_->copy_label(Label(file).c_str());
        overall_->copy_label(Label(overall).c_str());
        bar_->value(static_cast<float>(permille));
    }
    void Cancel() {
        cancelled_ = true;
        hide();
    }
    [[nodiscard]] bool cancelled() const { return cancelled_; }

  private:
    Fl_Box* file_ = nullptr;
    Fl_Box* overall_ = nullptr;
    Fl_Progress* bar_ = nullptr;
    bool cancelled_ = false;
};

// ---- WindowUi -----------------------------------------------------------------------------

bool WindowUi::OpenDisplay() {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') return false;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    fl_open_display(display);
    Fl::scheme("gtk+");
    return true;
}

WindowUi::WindowUi(const StringTable& texts) : texts_(texts) {
    TranslateFltk(texts_);
}

WindowUi::~WindowUi() = default;

void WindowUi::Run(Extractor& extractor, const std::string& stubPath) {
    main_ = std::make_unique<MainDialog>(texts_, extractor, stubPath);
    Centre(*main_, nullptr);
    main_->show();
    while (main_->shown()) Fl::wait();
    main_.reset();
}

void WindowUi::ShowMessage(std::string_view caption, std::string_view text, MessageKind kind) {
    MessageBox(caption, text, kind, nullptr);
}

void WindowUi::ShowExtracted(std::string_view caption, std::string_view text,
                             const std::string& folder) {
    MessageBox(caption, text, MessageKind::Information, &folder);
}

void WindowUi::NoteWrongPassword(std::string_view note) {
    if (main_) main_->SetNote(note);
}

void WindowUi::NoteCleared() {
    if (main_) main_->SetNote({});
}

void WindowUi::MessageBox(std::string_view caption, std::string_view text, MessageKind kind,
                          const std::string* folder) {
    if (QuitRequested()) return;
    const std::string label = Label(text);
    const int textW = 380;
    const int textH = WrappedHeight(label, textW);
    Fl_Double_Window window(textW + 100, std::max(textH, 48) + 80);
    window.copy_label(std::string(caption).c_str());
    auto* icon = new Fl_Box(kMargin, kMargin, 48, 48);
    icon->box(FL_OVAL_BOX);
    icon->color(kind == MessageKind::Error ? FL_RED : FL_BLUE);
    icon->labelcolor(FL_WHITE);
    icon->labelfont(FL_HELVETICA_BOLD);
    icon->labelsize(28);
    icon->label(kind == MessageKind::Error ? "!" : "i");
    auto* message = new Fl_Box(kMargin + 60, kMargin, textW, std::max(textH, 48));
    message->box(FL_NO_BOX);
    message->labelsize(kTextSize);
    message->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    message->copy_label(label.c_str());
    Outcome outcome{&window};
    Choice okChoice{&outcome, 0};
    Choice openChoice{&outcome, 1};
    auto* ok =
        new Fl_Return_Button(window.w() - kMargin - 90, window.h() - kMargin - 30, 90, 30, "OK");
    ok->callback(&EndWith, &okChoice);
    if (folder != nullptr) {
        const std::string openLabel(texts_.Text(text::kOpenFolderButton));
        const int openW = std::max(110, TextWidth(openLabel) + 30);
        auto* open = new Fl_Button(ok->x() - 10 - openW, ok->y(), openW, 30);
        open->copy_label(openLabel.c_str());
        open->labelsize(kTextSize);
        open->callback(&EndWith, &openChoice);
    }
    window.end();
    Centre(window, main_.get());
    RunModal(window);
    if (folder != nullptr && outcome.result == 1) OpenAddress(*folder);
}

void WindowUi::DelayWait(int seconds, std::string_view text) {
    Fl_Double_Window window(420, 84);
    window.copy_label(std::string(texts_.Text(text::kCaption)).c_str());
    auto* message = new Fl_Box(kMargin, 10, window.w() - 2 * kMargin, 26);
    message->box(FL_NO_BOX);
    message->labelsize(kTextSize);
    message->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_CLIP);
    message->copy_label(Label(text.substr(0, 200)).c_str());
    auto* bar = new Fl_Progress(kMargin, 46, window.w() - 2 * kMargin, 20);
    bar->minimum(0);
    bar->maximum(static_cast<float>(seconds) * 1000.0f);
    bar->selection_color(FL_BLUE);
    window.end();
    // There is no way to end the wait early: closing the window does nothing.
    window.callback([](Fl_Widget*, void*) {});
    window.set_modal();
    window.cursor(FL_CURSOR_WAIT);
    if (main_) main_->cursor(FL_CURSOR_WAIT);
    Centre(window, main_.get());
    window.show();
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto total = std::chrono::milliseconds(static_cast<long>(seconds) * 1000);
    for (;;) {
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        if (elapsed >= total) break;
        bar->value(static_cast<float>(elapsed.count()));
        Fl::wait(0.01);
    }
    if (main_) main_->cursor(FL_CURSOR_DEFAULT);
    window.hide();
}

bool WindowUi::Progress(std::string_view overall, std::string_view file, int permille) {
    if (!progress_) {
        progress_ = std::make_unique<ProgressWindow>(texts_);
        Centre(*progress_, main_.get());
        progress_->show();
    }
    if (progress_->cancelled()) return false;
    progress_->Update(overall, file, permille);
    Fl::check();
    return !progress_->cancelled() && !QuitRequested();
}

void WindowUi::CloseProgress() {
    if (progress_) progress_->hide();
    progress_.reset();
    Fl::check();
}

OverwriteAnswer WindowUi::AskOverwrite(std::string_view question) {
    if (QuitRequested()) return OverwriteAnswer::Cancel;
    const std::string questionLabel = Label(question);
    const int textW = 440;
    const int questionH = WrappedHeight(questionLabel, textW);
    Fl_Double_Window window(textW + 2 * kMargin + 20, questionH + 150);
    window.copy_label(std::string(texts_.Text(text::kQuestionTitle)).c_str());
    auto* frame = new Fl_Group(kMargin, kMargin + 10, window.w() - 2 * kMargin, questionH + 60);
    frame->box(FL_ENGRAVED_FRAME);
    frame->copy_label(std::string(texts_.ControlText(text::kOverwriteFrame)).c_str());
    frame->labelsize(kTextSize);
    frame->align(FL_ALIGN_TOP_LEFT);
    auto* text = new Fl_Box(kMargin + 10, kMargin + 18, textW, questionH);
    text->box(FL_NO_BOX);
    text->labelsize(kTextSize);
    text->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    text->copy_label(questionLabel.c_str());
    auto* ask = new Fl_Box(kMargin + 10, kMargin + 24 + questionH, textW, 26);
    ask->box(FL_NO_BOX);
    ask->labelsize(kTextSize);
    ask->align(FL_ALIGN_LEFT | FL_ALIGN_INSIDE | FL_ALIGN_WRAP);
    ask->copy_label(Label(texts_.ControlText(text::kOverwriteQuestion)).c_str());
    frame->end();

    Outcome outcome{&window};
    struct ButtonSpec {
        int id;
        OverwriteAnswer answer;
    };
    constexpr ButtonSpec kButtons[] = {
        {text::kYesButton, OverwriteAnswer::Yes},
        {text::kNoButton, OverwriteAnswer::No},
        {text::kYesToAllButton, OverwriteAnswer::YesToAll},
        {text::kCancelButton, OverwriteAnswer::Cancel},
    };
    Choice choices[std::size(kButtons)];
    const int buttonW = (window.w() - 2 * kMargin - 3 * 8) / 4;
    int x = kMargin;
    for (std::size_t i = 0; i < std::size(kButtons); ++i) {
        choices[i] = {&outcome, static_cast<int>(kButtons[i].answer)};
        auto* button = new Fl_Button(x, window.h() - kMargin - 30, buttonW, 30);
        button->copy_label(std::string(texts_.ControlText(kButtons[i].id)).c_str());
        button->labelsize(kTextSize);
        button->callback(&EndWith, &choices[i]);
        x += buttonW + 8;
    }
    window.end();
    Centre(window, main_.get());
    RunModal(window);
    if (outcome.result < 0) return OverwriteAnswer::Cancel;
    return static_cast<OverwriteAnswer>(outcome.result);
}

void WindowUi::BeginBusy() {
    if (main_) main_->cursor(FL_CURSOR_WAIT);
    Fl::flush();
}

void WindowUi::EndBusy() {
    if (main_) main_->cursor(FL_CURSOR_DEFAULT);
}

void WindowUi::ExtractionRunning(bool running) {
    SetExtracting(running);
}

}  // namespace sc::sfx::stub
