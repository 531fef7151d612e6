// Process start-up: the Windows process identity and the steps of main.
#pragma once

#include <memory>

class QApplication;

// The explicit application user model ID that groups the program's windows on the
// Windows taskbar.
inline constexpr wchar_t APP_USER_MODEL_ID[] = L"Tarnholt Apps.Vantoline Studio";

// Gives the process its application user model ID when Shell32 is already loaded and
// offers SetCurrentProcessExplicitAppUserModelID; otherwise (and outside Windows) does
// nothing. Never throws; the call's result is ignored.
void apply_app_user_model_id() noexcept;

// The process's existing QApplication, or a new one made from argc/argv and stored in
// `owned`. `argc` must outlive the application object (Qt keeps a reference).
QApplication& take_or_create_application(int& argc, char** argv,
                                         std::unique_ptr<QApplication>& owned);

// Sets the "Fusion" style, then the light palette, then the resolved style sheet.
void apply_theme(QApplication& app);

// Ends the process with `status` once the event loop has returned, at once and without
// clean-up: nothing is kept between runs, and an export worker that may still be running
// must not meet half-destroyed globals (it never holds the process open). Flushes the
// standard streams first.
[[noreturn]] void leave_process(int status);

// The whole of main: starts the engine, the application object and the window, runs
// the event loop and ends the process with its result. An error before the loop runs
// ends the process with status 1, silently. In release builds Qt's non-fatal messages
// never reach the terminal. Does not return.
[[noreturn]] void run_vantoline_studio(int& argc, char** argv);
