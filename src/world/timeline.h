// Time lines: moments (step numbers in ascending order) with an action each, either an event
// from the game data or a script added at run time.
#pragma once

#include <cstdint>
#include <vector>

class CEvent;

class CTimeLine {
 public:
  // A moment's action: an event (owned) or a script index; neither for an empty action.
  struct Moment {
    int32_t time = 0;
    CEvent* event = nullptr;
    int32_t script = -1;
  };

  CTimeLine() = default;
  virtual ~CTimeLine();
  CTimeLine(const CTimeLine&) = delete;
  CTimeLine& operator=(const CTimeLine&) = delete;

  int32_t GetMomentCount() const { return static_cast<int32_t>(moments.size()); }
  const Moment* GetMoment(int32_t i) const;
  int32_t GetMomentTime(int32_t i) const;  // 0 out of range
  int32_t FindMoment(int32_t time) const;  // -1 when none
  // The first moment whose time is >= position; the count when none.
  int32_t FindMomentFrom(double position) const;
  // The last moment whose time is <= position; -1 when none.
  int32_t FindMomentUpTo(double position) const;
  void AddMoment(int32_t time, int32_t script);
  void SetMomentScript(int32_t time, int32_t script);
  void DeleteMoment(int32_t time);
  void Clear();
  // Adds a moment with an event (the loader); the caller keeps the times ascending.
  void AppendEvent(int32_t time, CEvent* event);
  bool Prepare(int32_t index);

  std::vector<Moment> moments;
};

void TimeLine_Init();
bool TimeLine_Exists(int32_t index);
const char* TimeLine_Name(int32_t index);  // "<undefined>" when missing
int32_t TimeLine_Find(const char* name);
CTimeLine* TimeLine_Data(int32_t index);
int32_t TimeLine_Count();
bool TimeLine_Delete(int32_t index);
// Tests and run-time additions: the table takes the time line (a copy of the name is kept).
void TimeLine_Insert(int32_t index, CTimeLine* line, const char* name);
bool TimeLine_Prepare();
void TimeLine_Free();
