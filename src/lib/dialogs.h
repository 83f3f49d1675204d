// Modal and asynchronous dialogs. The modal forms block and hand their answer to the caller
// only. An asynchronous call queues a request in the shared request list (its id comes from
// the shared counter); the oldest queued request is the one on screen. Its answer marks the
// request done, and the asynchronous stage of the step then completes it into a ds_map for the
// dialog event (other, 63) and shows the next queued request.
#pragma once

#include <cstdint>
#include <string>

#include "data/async_request.h"

struct DIALOG_REQ_CONTEXT : HTTP_REQ_CONTEXT {
  enum Kind : int32_t { INPUT = 0, QUESTION = 1, MESSAGE = 2, LOGIN = 3 };
  DIALOG_REQ_CONTEXT(Kind kind, const char* first, const char* second, const char* third);
  ~DIALOG_REQ_CONTEXT() override;

  DIALOG_REQ_CONTEXT* olderInQueue = nullptr;
  std::string first, second, third;
  Kind kind;
};

constexpr int32_t kDialogEvent = 63;

// The caption the dialogs show (the stored window caption).
void Dialog_SetCaption(const char* caption);
const char* Dialog_Caption();

// Modal: true after OK (answer in *out) / Yes.
bool InputQuery_Show(const char* caption, const char* prompt, const char* initial, std::string* out);
bool Question_Show(const char* caption, const char* question);
// A message box with the stored caption; returns 1.
int32_t Dialog_ShowMessage(const char* text);

// Asynchronous: each returns the new request's id.
int32_t Dialog_InputAsync(const char* caption, const char* prompt, const char* initial);
int32_t Dialog_QuestionAsync(const char* caption, const char* question);
int32_t Dialog_MessageAsync(const char* caption, const char* message);
int32_t Dialog_LoginAsync(const char* userName, const char* password);

// Hands an answer to the request with that id; nothing happens when no queued, unanswered
// request has it.
void Dialog_Complete(int32_t id, int32_t status, const std::string& text);
void Dialog_CompleteLogin(int32_t id, int32_t nameLength, const std::string& text);

// Takes the on-screen dialog's answer from the back end, if it has one. The asynchronous stage
// calls it before completing requests.
void Dialog_Poll();

// The id of the request whose dialog is on screen (-1 none); the number of queued requests.
int32_t Dialog_ShownId();
int32_t Dialog_QueueLength();

// Forgets the queue (the requests themselves belong to the request list).
void Dialog_Reset();
