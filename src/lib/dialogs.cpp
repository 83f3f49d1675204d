/*
 * Runs modal dialogs straight through the back end and lines asynchronous ones up so that one at a
 * time is open. An asynchronous call goes through Queue, which links a request and, if none was
 * waiting, lets ShowNext open it. Dialog_Poll fetches the answer and Dialog_Complete stores it in
 * the request; the Done callback later turns it into a ds_map, unlinks the request and opens the
 * next. The queue and the id on screen live in one shared DialogState, which the modal calls use
 * only for the caption.
 */
#include "lib/dialogs.h"

#include <cstdlib>

#include "core/console.h"
#include "gfx/graphics_device.h"
#include "lib/ds_tables.h"
#include "platform/dialog_backend.h"

namespace {

// Texts handed to a dialog are cut to the size of its answer buffer.
constexpr size_t kDialogTextLimit = 8194;

// The queue only links requests and does not own them. shownId names the request whose dialog is
// open, with -1 for none.
struct DialogState {
  std::string caption = "Quorvex";
  DIALOG_REQ_CONTEXT* queue = nullptr;  // newest first
  int32_t shownId = -1;
  bool asyncMode = false;
};
DialogState& State() {
  static DialogState s;
  return s;
}

// A null pointer becomes an empty string, so callers may pass one on.
std::string Cut(const char* text) {
  std::string s = text != nullptr ? text : "";
  if (s.size() > kDialogTextLimit) s.resize(kDialogTextLimit);
  return s;
}

void Log(const char* line) {
  if (Core_GeneralLog() != nullptr) Core_GeneralLog()->Output("%s", line);
}

// New requests go in at the head, so the oldest is the last node. An empty queue gives null.
DIALOG_REQ_CONTEXT* Oldest() {
  DIALOG_REQ_CONTEXT* r = State().queue;
  while (r != nullptr && r->olderInQueue != nullptr) r = r->olderInQueue;
  return r;
}

// Walks the links rather than the nodes, so removing the head needs no special case. A request
// that is not queued changes nothing, which lets the destructor call this again after Finish
// already has.
void Unqueue(DIALOG_REQ_CONTEXT* request) {
  for (DIALOG_REQ_CONTEXT** link = &State().queue; *link != nullptr; link = &(*link)->olderInQueue) {
    if (*link == request) {
      *link = request->olderInQueue;
      request->olderInQueue = nullptr;
      return;
    }
  }
}

void ShowNext() {
  DialogState& s = State();
  DIALOG_REQ_CONTEXT* r = Oldest();
  // Updated even when the queue is empty: the -1 makes Dialog_Poll drop answers that belong to no
  // request.
  s.shownId = r != nullptr ? r->id : -1;
  if (r == nullptr) return;
  s.asyncMode = true;
  DialogSpec spec;
  switch (r->kind) {
    case DIALOG_REQ_CONTEXT::INPUT:
      // Only the editable text is cut to the limit; caption and prompt pass at full length.
      spec = {DialogKind::Input, r->first, r->second, Cut(r->third.c_str()), {}, {}, {}};
      break;
    case DIALOG_REQ_CONTEXT::QUESTION:
      spec = {DialogKind::Question, r->first, r->second, {}, {}, {}, {}};
      break;
    case DIALOG_REQ_CONTEXT::MESSAGE:
      spec = {DialogKind::Message, r->first, r->second, {}, {}, {}, {}};
      break;
    case DIALOG_REQ_CONTEXT::LOGIN:
      // A login request keeps the user name in first and the password in second, where the other
      // kinds keep caption and prompt. The title is therefore fixed.
      spec = {DialogKind::Login, "Login", {}, Cut(r->first.c_str()), Cut(r->second.c_str()), {}, {}};
      break;
  }
  Dialog_Backend().Open(spec);
}

// Unlinks the answered request and shows the next oldest one.
void Finish(DIALOG_REQ_CONTEXT* request) {
  Unqueue(request);
  ShowNext();
}

// The completion callback every dialog request hands to its base class. For input and question the
// map carries the answer both as text and as a number: "12 apples" gives result "12 apples" and
// value 12, and a refused question gives "" and 0.
int32_t Done(HTTP_REQ_CONTEXT* base, IBuffer*, int32_t* asyncMap) {
  auto* r = static_cast<DIALOG_REQ_CONTEXT*>(base);
  const double id = r->id;
  const int32_t status = r->httpStatus;
  switch (r->kind) {
    case DIALOG_REQ_CONTEXT::INPUT:
    case DIALOG_REQ_CONTEXT::QUESTION:
      *asyncMap = CreateDsMap(4, "id", id, nullptr, "result", 0.0, r->data.c_str(), "value",
                              std::atof(r->data.c_str()), nullptr, "status", double(status), nullptr);
      break;
    case DIALOG_REQ_CONTEXT::MESSAGE:
      *asyncMap = CreateDsMap(2, "id", id, nullptr, "status", double(status), nullptr);
      break;
    case DIALOG_REQ_CONTEXT::LOGIN: {
      // The answer is the user name and the password joined by one zero byte.
      const std::string& d = r->data;
      // A cancelled login has empty data, so no zero byte is found and both name and password come
      // out empty.
      const size_t cut = d.find('\0');
      const std::string name = d.substr(0, cut);
      const std::string password = cut == std::string::npos ? std::string() : d.substr(cut + 1);
      *asyncMap = CreateDsMap(4, "id", id, nullptr, "username", 0.0, name.c_str(), "password", 0.0,
                              password.c_str(), "status", double(status), nullptr);
      break;
    }
  }
  // Comes after the map is built, because it may open the next dialog. The request is unlinked but
  // not deleted here.
  Finish(r);
  return kDialogEvent;
}

// A request already marked done counts as not found, so a second answer cannot overwrite the first
// while it waits for Done.
DIALOG_REQ_CONTEXT* FindOpen(int32_t id) {
  for (DIALOG_REQ_CONTEXT* r = State().queue; r != nullptr; r = r->olderInQueue) {
    if (r->id == id) return r->state == ASYNC_DONE ? nullptr : r;
  }
  return nullptr;
}

int32_t Queue(DIALOG_REQ_CONTEXT::Kind kind, const char* a, const char* b, const char* c) {
  // Done for every kind before a dialog can appear, even if this request has to wait its turn.
  GR_D3D_LeaveFullScreen();
  auto* r = new DIALOG_REQ_CONTEXT(kind, a, b, c);
  r->olderInQueue = State().queue;
  State().queue = r;
  // No older request means the queue was empty, so this one is shown at once. Otherwise it waits:
  // after A, B and C the links run C, B, A, A is open, and Finish moves on to B.
  if (r->olderInQueue == nullptr) ShowNext();
  return r->id;
}

}  // namespace

// The texts are copied, so the caller's pointers need not outlive the call; null becomes an empty
// string.
DIALOG_REQ_CONTEXT::DIALOG_REQ_CONTEXT(Kind kind_, const char* a, const char* b, const char* c)
    : HTTP_REQ_CONTEXT(Done, nullptr, nullptr, nullptr),
      first(a != nullptr ? a : ""),
      second(b != nullptr ? b : ""),
      third(c != nullptr ? c : ""),
      kind(kind_) {}

DIALOG_REQ_CONTEXT::~DIALOG_REQ_CONTEXT() {
  // A request deleted while queued (shutdown) leaves the queue; its answer then finds nobody.
  Unqueue(this);
  // After a normal Finish shownId already names the next request, so the comparison leaves it
  // alone. Unlike Finish, deletion opens no further dialog.
  if (State().shownId == id) State().shownId = -1;
}

void Dialog_SetCaption(const char* caption) { State().caption = caption != nullptr ? caption : ""; }
// The pointer reaches into the stored string and is good only until the next Dialog_SetCaption.
const char* Dialog_Caption() { return State().caption.c_str(); }

// On cancel *out keeps its old content; out may also be null when only the yes or no matters.
bool InputQuery_Show(const char* caption, const char* prompt, const char* initial, std::string* out) {
  GR_D3D_LeaveFullScreen();
  DialogSpec spec{DialogKind::Input, caption ? caption : "", prompt ? prompt : "", Cut(initial), {}, {}, {}};
  DialogAnswer a = Dialog_Backend().RunModal(spec);
  if (a.confirmed && out != nullptr) *out = std::move(a.text);
  return a.confirmed;
}

bool Question_Show(const char* caption, const char* question) {
  GR_D3D_LeaveFullScreen();
  DialogSpec spec{DialogKind::Question, caption ? caption : "", question ? question : "", {}, {}, {}, {}};
  const bool yes = Dialog_Backend().RunModal(spec).confirmed;
  Log(yes ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
  return yes;
}

int32_t Dialog_ShowMessage(const char* text) {
  GR_D3D_LeaveFullScreen();
  DialogSpec spec{DialogKind::Message, State().caption, text ? text : "", {}, {}, {}, {}};
  // The answer is ignored, since closing a message is the only outcome.
  Dialog_Backend().RunModal(spec);
  return 1;
}

int32_t Dialog_InputAsync(const char* caption, const char* prompt, const char* initial) {
  return Queue(DIALOG_REQ_CONTEXT::INPUT, caption, prompt, initial);
}
int32_t Dialog_QuestionAsync(const char* caption, const char* question) {
  return Queue(DIALOG_REQ_CONTEXT::QUESTION, caption, question, nullptr);
}
int32_t Dialog_MessageAsync(const char* caption, const char* message) {
  return Queue(DIALOG_REQ_CONTEXT::MESSAGE, caption, message, nullptr);
}
int32_t Dialog_LoginAsync(const char* userName, const char* password) {
  return Queue(DIALOG_REQ_CONTEXT::LOGIN, userName, password, nullptr);
}

// Only records the answer. The request stays queued until Done runs, so the next dialog does not
// open before then.
void Dialog_Complete(int32_t id, int32_t status, const std::string& text) {
  DIALOG_REQ_CONTEXT* r = FindOpen(id);
  if (r == nullptr) return;
  r->state = ASYNC_DONE;
  r->httpStatus = status;
  r->data = text;
}

void Dialog_CompleteLogin(int32_t id, int32_t nameLength, const std::string& text) {
  // The status of a confirmed login is where the password starts in the joined text: a name of 4
  // bytes gives 5, after the name and its zero byte. An empty name or a cancel gives 0.
  Dialog_Complete(id, nameLength != 0 ? nameLength + 1 : 0, text);
}

void Dialog_Poll() {
  DialogState& s = State();
  DialogAnswer a;
  // The back end is asked first, so an answer that arrives while no request is shown is taken and
  // dropped.
  if (!Dialog_Backend().Poll(&a) || s.shownId < 0) return;
  DIALOG_REQ_CONTEXT* r = FindOpen(s.shownId);
  if (r == nullptr) return;
  switch (r->kind) {
    case DIALOG_REQ_CONTEXT::INPUT:
      Dialog_Complete(r->id, a.confirmed ? 1 : 0, a.confirmed ? a.text : std::string());
      break;
    case DIALOG_REQ_CONTEXT::QUESTION:
      Log(a.confirmed ? "Finished dialog - IDOK\n" : "Finished dialog - IDCANCEL\n");
      Dialog_Complete(r->id, a.confirmed ? 1 : 0, a.confirmed ? "1" : "");
      break;
    case DIALOG_REQ_CONTEXT::MESSAGE:
      // A message reports status 1 however it was closed.
      Dialog_Complete(r->id, 1, "OK");
      break;
    case DIALOG_REQ_CONTEXT::LOGIN:
      if (a.confirmed) {
        std::string joined = a.text;
        // Appended as a single character, because a zero byte inside a literal would end the text
        // early. Done splits at this byte.
        joined.push_back('\0');
        joined += a.password;
        Dialog_CompleteLogin(r->id, static_cast<int32_t>(a.text.size()), joined);
      } else {
        Dialog_CompleteLogin(r->id, 0, std::string());
      }
      break;
  }
}

int32_t Dialog_ShownId() { return State().shownId; }

int32_t Dialog_QueueLength() {
  int32_t n = 0;
  for (DIALOG_REQ_CONTEXT* r = State().queue; r != nullptr; r = r->olderInQueue) ++n;
  return n;
}

void Dialog_Reset() {
  DialogState& s = State();
  while (s.queue != nullptr) Unqueue(s.queue);
  s.shownId = -1;
  s.asyncMode = false;
}
