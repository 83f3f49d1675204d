/*
 * Answers the game's dialogs from a prepared script or through SDL message boxes, and picks which
 * back end is in use. Both kinds work out the answer at once, so Open runs the whole dialog and
 * Poll only hands the stored result over. Dialog_Backend prefers the back end set last and
 * otherwise creates one fallback, which it keeps for later calls.
 */
#include "platform/dialog_backend.h"

#include <SDL.h>

#include <cstdio>
#include <deque>
#include <string>
#include <utility>

#include "platform/platform_process.h"
#include "platform/test_seams.h"

namespace {

// Indexed by the enum's value, so the names must stay in DialogKind's order, and a new kind needs
// a new entry here.
const char* KindName(DialogKind kind) {
  static const char* const kNames[] = {"input", "question", "message", "login", "open file", "save file"};
  return kNames[static_cast<int>(kind)];
}

// Cancel, No, or OK for a message, which has no other button.
DialogAnswer DefaultAnswer(const DialogSpec& spec) {
  DialogAnswer a;
  a.confirmed = spec.kind == DialogKind::Message;
  return a;
}

// Backends that answer at once share the modeless part: Open computes the answer, Poll hands it
// over once.
class ImmediateBackend : public DialogBackend {
 public:
  // Blocks for as long as RunModal does. A second Open before Poll replaces the answer still
  // waiting.
  void Open(const DialogSpec& spec) override {
    pending_ = RunModal(spec);
    open_ = true;
  }
  // Gives each answer once; when it returns false, out is not written.
  bool Poll(DialogAnswer* out) override {
    if (!open_) return false;
    open_ = false;
    *out = std::move(pending_);
    return true;
  }
  bool IsOpen() const override { return open_; }

 private:
  DialogAnswer pending_;
  bool open_ = false;
};

// One parsed answer. hasPassword only tells Parse that a '|' was seen and the following characters
// belong to the password.
struct ScriptedEntry {
  bool confirmed = false;
  std::string text;
  std::string password;
  bool hasPassword = false;
};

class ScriptedBackend : public ImmediateBackend {
 public:
  ScriptedBackend(const std::string& answers, void (*log)(const char*)) : log_(log) { Parse(answers); }

  DialogAnswer RunModal(const DialogSpec& spec) override {
    // A message is shown to nobody: its text goes to the log, where a test reads what the player
    // was told.
    if (spec.kind == DialogKind::Message) Say("Message: " + spec.text + "\n");
    if (entries_.empty()) {
      Say(std::string("No scripted answer left: the ") + KindName(spec.kind) + " dialog takes its default\n");
      return DefaultAnswer(spec);
    }
    // Entries are used in order whatever the dialog's kind, and a message takes one too. With
    // "yes" alone, a message followed by a question uses it up on the message, and the question
    // gets No.
    ScriptedEntry e = std::move(entries_.front());
    entries_.pop_front();
    DialogAnswer a;
    // A message counts as confirmed even if its entry says cancel, since OK is its only button.
    a.confirmed = e.confirmed || spec.kind == DialogKind::Message;
    a.text = std::move(e.text);
    a.password = std::move(e.password);
    return a;
  }

 private:
  void Say(const std::string& line) const {
    if (log_ != nullptr) {
      log_(line.c_str());
    } else {
      std::fputs(line.c_str(), stderr);
    }
  }

  // Collects characters in field and assigns them at each separator. "ok=Ann|x;no" gives a
  // confirmed entry with text "Ann" and password "x", then an unconfirmed one. Entries without
  // characters are skipped, so ";;" adds none.
  void Parse(const std::string& s) {
    std::string field;
    ScriptedEntry e;
    bool inText = false;  // after '='
    bool any = false;
    // The match is exact: "OK" or " yes" counts as not confirmed, just like "cancel".
    auto finishButton = [&]() {
      e.confirmed = field == "ok" || field == "yes";
      field.clear();
    };
    auto finishEntry = [&]() {
      if (!inText) {
        finishButton();
      } else if (e.hasPassword) {
        e.password = field;
      } else {
        e.text = field;
      }
      entries_.push_back(std::move(e));
      // The moved-from entry is replaced, so its flags and strings cannot leak into the next one.
      e = ScriptedEntry{};
      field.clear();
      inText = false;
    };
    for (size_t i = 0; i < s.size(); ++i) {
      char c = s[i];
      // Tested before the separators, so an escaped one becomes plain text. A lone backslash at
      // the very end is kept as a character.
      if (c == '\\' && i + 1 < s.size()) {
        field += s[++i];
        any = true;
        continue;
      }
      if (c == ';') {
        if (any) finishEntry();
        any = false;
        continue;
      }
      any = true;
      // Only the first '=' separates, so "ok=a=b" gives the text "a=b".
      if (c == '=' && !inText) {
        finishButton();
        inText = true;
      } else if (c == '|' && inText && !e.hasPassword) {
        // The dialog's kind is not known while parsing, so "ok=a|b" splits for a file or input
        // dialog too; such a '|' needs a backslash. A second '|' stays in the password.
        e.text = field;
        field.clear();
        e.hasPassword = true;
      } else {
        field += c;
      }
    }
    // The last entry needs no closing ';'.
    if (any) finishEntry();
  }

  std::deque<ScriptedEntry> entries_;
  void (*log_)(const char*);
};

class MessageBoxBackend : public ImmediateBackend {
 public:
  DialogAnswer RunModal(const DialogSpec& spec) override {
    // Only questions depend on this. A set test seam counts as unable to show, so a test does not
    // hang on a box.
    const bool canShow = Platform_IsInteractive() && Platform_HasDisplay() && !TestSeams_Get().AnySet();
    if (spec.kind == DialogKind::Message) {
      Platform_ShowMessageBox(spec.caption.c_str(), spec.text.c_str());
      return DefaultAnswer(spec);
    }
    if (spec.kind != DialogKind::Question || !canShow) {
      std::fprintf(stderr, "[%s] %s (no %s dialog can be shown: default answer)\n", spec.caption.c_str(),
                   spec.text.c_str(), KindName(spec.kind));
      return DefaultAnswer(spec);
    }
    // Return chooses Yes and Escape chooses No; the ids are compared with chosen below.
    const SDL_MessageBoxButtonData buttons[] = {
        {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, 1, "Yes"},
        {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, 0, "No"},
    };
    SDL_MessageBoxData data{};
    data.flags = SDL_MESSAGEBOX_INFORMATION;
    data.title = spec.caption.c_str();
    data.message = spec.text.c_str();
    data.numbuttons = 2;
    data.buttons = buttons;
    int chosen = 0;
    DialogAnswer a;
    // Only a successful call that reports id 1 means Yes. A failed call or another id counts as
    // No.
    a.confirmed = SDL_ShowMessageBox(&data, &chosen) == 0 && chosen == 1;
    return a;
  }
};

// The two are kept apart so that setting null uncovers the fallback again, with any scripted
// entries it has left.
struct DialogBackendState {
  std::unique_ptr<DialogBackend> chosen;
  std::unique_ptr<DialogBackend> fallback;
};
DialogBackendState& State() {
  static DialogBackendState s;
  return s;
}

}  // namespace

// The test seams are read once, when the fallback is first needed; later changes to them do not
// replace it. The reference is valid until Dialog_SetBackend replaces that back end.
DialogBackend& Dialog_Backend() {
  DialogBackendState& s = State();
  if (s.chosen) return *s.chosen;
  if (!s.fallback) {
    const TestSeams& seams = TestSeams_Get();
    s.fallback = seams.hasDialogAnswers ? Dialog_MakeScriptedBackend(seams.dialogAnswers, nullptr)
                                        : Dialog_MakeMessageBoxBackend();
  }
  return *s.fallback;
}

// The back ends in this file keep the base versions, which take no event and draw nothing.
bool Dialog_FilterEvent(const SDL_Event& event) { return Dialog_Backend().FilterEvent(event); }
void Dialog_DrawOverlay() { Dialog_Backend().DrawOverlay(); }

// Destroys the back end set before, along with a dialog it still has open, so do not call it from
// inside that back end.
void Dialog_SetBackend(std::unique_ptr<DialogBackend> backend) { State().chosen = std::move(backend); }

std::unique_ptr<DialogBackend> Dialog_MakeScriptedBackend(const std::string& answers, void (*log)(const char*)) {
  return std::make_unique<ScriptedBackend>(answers, log);
}

std::unique_ptr<DialogBackend> Dialog_MakeMessageBoxBackend() { return std::make_unique<MessageBoxBackend>(); }
