// The one place that puts a question to the player: a text input, a yes/no question, a message,
// a login, or a file name. Three back ends answer it: dialogs drawn inside the game window, SDL
// message boxes while no game window exists, and scripted answers for tests (QV_DIALOG_ANSWERS).
//
// Scripted answers: entries separated by ';', each BUTTON or BUTTON=TEXT, where BUTTON is ok,
// cancel, yes or no; a login's TEXT is NAME|PASSWORD; a backslash keeps the next character as
// it is (so "\;" "\|" "\\"). Once the entries are used up every dialog takes its default (Cancel,
// No, OK) and says so in the log, so a test never waits.
#pragma once

#include <memory>
#include <string>

union SDL_Event;

enum class DialogKind { Input = 0, Question = 1, Message = 2, Login = 3, OpenFile = 4, SaveFile = 5 };

struct DialogSpec {
  DialogKind kind = DialogKind::Message;
  std::string caption;
  std::string text;      // prompt, question or message
  std::string initial;   // initial input text, user name, or default file name
  std::string password;  // initial password (login)
  std::string filter;    // "description|pattern|..." (file dialogs)
  std::string folder;    // initial folder (file dialogs; empty: the current one)
};

struct DialogAnswer {
  bool confirmed = false;  // OK / Yes
  std::string text;        // input text, user name, or chosen path
  std::string password;    // login
};

class DialogBackend {
 public:
  virtual ~DialogBackend() = default;
  // Blocks until the player answers.
  virtual DialogAnswer RunModal(const DialogSpec& spec) = 0;
  // Puts up a dialog the game runs behind; Poll reports its answer once, when it has one.
  virtual void Open(const DialogSpec& spec) = 0;
  virtual bool Poll(DialogAnswer* out) = 0;
  // True while a dialog from Open waits for its answer.
  virtual bool IsOpen() const = 0;
  // In-window dialogs: a window event the dialog takes (true: the game never sees it), and the
  // dialog drawn over the finished frame just before it is shown.
  virtual bool FilterEvent(const SDL_Event& /*event*/) { return false; }
  virtual void DrawOverlay() {}
};

// The back end in use: the one set last, else the scripted one when QV_DIALOG_ANSWERS is set,
// else SDL message boxes.
DialogBackend& Dialog_Backend();
// Replaces the back end (the window's in-window dialogs once it exists; tests). Null restores
// the choice above.
void Dialog_SetBackend(std::unique_ptr<DialogBackend> backend);

// Called by the window's event pump and by the buffer swap for the back end in use.
bool Dialog_FilterEvent(const SDL_Event& event);
void Dialog_DrawOverlay();

// Dialogs drawn in the game window (its OpenGL context must be current); before the window and
// its context exist it answers as the message-box back end does.
std::unique_ptr<DialogBackend> Dialog_MakeWindowBackend();

// The scripted back end over a text of answers (see above); `log` receives one line per
// defaulted dialog (null: stderr).
std::unique_ptr<DialogBackend> Dialog_MakeScriptedBackend(const std::string& answers, void (*log)(const char* line));
// SDL message boxes: questions and messages are shown; input, login and file dialogs cannot be
// and take their Cancel default.
std::unique_ptr<DialogBackend> Dialog_MakeMessageBoxBackend();
