/*
 * Tests the solid pixels of a house for playability and gathers the problems as text. CheckLevel
 * draws the mask, and CheckSlabs scans it by column and by row for parts thin enough to be passed
 * through. Spawn points are then set on their floors, and those that stand become starts of a
 * breadth-first walk over (column, surface) pairs. Each start fills its own set of reached places,
 * which doors extend, and the rooms, doors, fire axe and other starts are looked up in it.
 * Reporter caps the text per kind, so its Finish has to come last.
 */
#include "level_check.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <set>

namespace th_levelcheck {

using th_assets::Level;
using th_assets::LevelMask;
using th_assets::RoomSolid;

namespace {

std::string At(int x, int y) { return "(" + std::to_string(x) + ", " + std::to_string(y) + ")"; }

// Reports at most a few problems of one kind, then how many more there were.
class Reporter {
 public:
  // The list is borrowed and must outlive the Reporter.
  explicit Reporter(std::vector<std::string>* out) : out_(out) {}
  void Add(const std::string& kind, const std::string& text) {
    // Counting goes on past five, because Finish works out the number left out from the total.
    if (++count_[kind] <= 5) out_->push_back(text);
  }
  void Finish() {
    for (const auto& [kind, n] : count_)
      if (n > 5) out_->push_back("... and " + std::to_string(n - 5) + " more " + kind + " problems");
  }

 private:
  std::vector<std::string>* out_;
  std::map<std::string, int> count_;
};

// Solid runs along one column or row, merged into places so that one thin slab is one report.
void CheckSlabs(const RoomSolid& solid, Reporter& report) {
  int w = solid.Width(), h = solid.Height();
  std::set<std::pair<int, int>> seenFloor;  // (top, thickness) of the slab last reported near here
  // Far enough left that column 0 never counts as continuing a slab.
  int lastReportedX = -100;
  for (int x = 0; x < w; ++x) {
    int y = 0;
    while (y < h) {
      if (!solid.At(x, y)) {
        ++y;
        continue;
      }
      int a = y;
      while (y < h && solid.At(x, y)) ++y;
      int t = y - a;
      // Tested before the ceiling case, so a column solid from top to bottom counts as ground.
      if (y >= h) continue;  // the ground
      if (a == 0) {
        if (t < kMinCeiling)
          report.Add("ceiling", "thin ceiling at " + At(x, a) + ": " + std::to_string(t) + " pixels thick, a jump passes through less than " +
                                    std::to_string(kMinCeiling));
        continue;
      }
      if (t < kMinFloor) {
        // One report per slab: skip columns that continue the slab just reported.
        if (!(x == lastReportedX + 1 && seenFloor.count({a, t}))) {
          if (x != lastReportedX + 1) seenFloor.clear();
          if (!seenFloor.count({a, t}))
            report.Add("floor", "thin floor at " + At(x, a) + ": " + std::to_string(t) + " pixels thick, a falling player needs " +
                                    std::to_string(kMinFloor));
        }
        seenFloor.insert({a, t});
        // Moves on for skipped columns too, so a slab with top 500 and thickness 20 over columns
        // 100 to 300 is reported at column 100 only.
        lastReportedX = x;
      }
    }
  }
  int lastRow = -100;
  for (int y = 0; y < h; ++y) {
    int x = 0;
    bool reported = false;
    while (x < w) {
      if (!solid.At(x, y)) {
        ++x;
        continue;
      }
      int a = x;
      while (x < w && solid.At(x, y)) ++x;
      // Runs touching the left or right edge of the room are its outer sides, which have no far
      // side to come out on.
      if (a == 0 || x >= w) continue;
      if (x - a < kMinWall && !reported && y > lastRow + 1) {
        report.Add("wall", "thin wall at " + At(a, y) + ": " + std::to_string(x - a) + " pixels thick, a running player passes through less than " +
                               std::to_string(kMinWall));
        reported = true;
      }
      // Also set on rows that were not reported: a thin wall over rows 300 to 500 is reported at
      // 300, and row 301 fails y > lastRow + 1, as does each row after it.
      if (x - a < kMinWall) lastRow = y;
    }
  }
}

// The walkable surfaces: for each column, the rows whose pixel is solid with empty above it and
// the head room free.
class Walk {
 public:
  Walk(const RoomSolid& solid) : solid_(solid) {}

  // Rows above the room count as blocked, so no surface higher than row 148 can be stood on. Only
  // the one column is tested, not the player's width.
  bool Clear(int x, int s) const {
    for (int y = s - kHeadroom; y < s; ++y)
      if (y < 0 || solid_.At(x, y)) return false;
    return true;
  }
  // The first solid row at or below y in column x, or -1.
  int Below(int x, int y) const {
    for (; y < solid_.Height(); ++y)
      if (solid_.At(x, y)) return y;
    return -1;
  }
  // The top of the solid run holding (x, y).
  int TopOf(int x, int y) const {
    while (y > 0 && solid_.At(x, y - 1)) --y;
    return y;
  }

  // A rise too high to walk up: x is the column ahead, y the surface the walker stands on, not the
  // top of the step.
  struct Blocked {
    int x, y, rise;
  };
  // A drop off an edge: y is the surface left behind, and depth leaves out the height of a jump.
  struct Fall {
    int x, y, depth;
  };

  // Adds to `seen` every place (x, surface) reachable on foot from (x0, s0).
  void From(int x0, int s0, std::set<std::pair<int, int>>& seen, std::vector<Blocked>* steps, std::vector<Fall>* falls) const {
    // A start already seen adds nothing, which lets several calls share one set. The start's own
    // head room is not tested here, so callers do that first.
    if (!seen.insert({x0, s0}).second) return;
    std::deque<std::pair<int, int>> todo{{x0, s0}};
    while (!todo.empty()) {
      auto [x, s] = todo.front();
      todo.pop_front();
      for (int d : {-1, 1}) {
        int c = x + d;
        if (c < 0 || c >= solid_.Width()) continue;
        int t;
        // Solid just above the walker's surface means the ground ahead rises. From surface 1000, a
        // top at 937 (rise 63) is climbed and one at 936 is a wall.
        if (solid_.At(c, s - 1)) {
          t = TopOf(c, s - 1);
          if (s - t > kMaxClimb) {
            // Only rises a jump could clear are kept as possible causes; 210 pixels or more is
            // taken as a plain wall.
            if (s - t < kJumpRise) steps->push_back({c, s, s - t});
            continue;
          }
        } else if (solid_.At(c, s)) {
          t = s;
        } else {
          t = Below(c, s);
          // With no solid below, there is nowhere to land, so the walk does not enter the column.
          if (t < 0) continue;
          // A jump at the edge adds 210 pixels: a depth of 966 makes 1176 and passes, 967 is
          // recorded. The walk still goes on from the landing place.
          if (t - s + kJumpRise > kMaxFall) falls->push_back({c, s, t - s});
        }
        if (!Clear(c, t) || seen.count({c, t})) continue;
        // Marked when queued rather than when taken out, so a place reached from both sides is
        // queued once.
        seen.insert({c, t});
        todo.push_back({c, t});
      }
    }
  }

 private:
  const RoomSolid& solid_;
};

}  // namespace

std::vector<std::string> CheckLevel(const Level& level) {
  std::vector<std::string> problems;
  Reporter report(&problems);
  LevelMask mask = th_assets::RasteriseMask(level);
  RoomSolid solid(level, mask);
  CheckSlabs(solid, report);

  Walk walk(solid);
  struct Start {
    int index, x, surface;
  };
  // Spawn points that fail a test below are left out, both as starts and as places to be reached.
  std::vector<Start> starts;
  for (size_t i = 0; i < level.spawns.size(); ++i) {
    int x = static_cast<int>(level.spawns[i].x), y = static_cast<int>(level.spawns[i].y);
    std::string name = "spawn point " + std::to_string(i + 1) + " at " + At(x, y);
    bool inWall = false;
    // The position is the player's centre, so the body covers the 64 rows above it and the 64 from
    // it downwards.
    for (int b = y - kPlayerHalfHeight; b < y + kPlayerHalfHeight && !inWall; ++b) inWall = solid.At(x, b);
    if (inWall) {
      report.Add("spawn", name + " is inside a wall or floor");
      continue;
    }
    // For a spawn at y 900 the search begins at row 964; a floor at 1004 is accepted, one at 1005
    // is too far below.
    int floor = walk.Below(x, y + kPlayerHalfHeight);
    if (floor < 0 || floor - (y + kPlayerHalfHeight) > kSnap) {
      report.Add("spawn", name + " does not stand on a floor: " +
                              (floor < 0 ? std::string("there is none below it")
                                         : "the floor is " + std::to_string(floor - y - kPlayerHalfHeight) + " pixels below its feet, at most " +
                                               std::to_string(kSnap) + " is allowed"));
      continue;
    }
    // Still needed after the wall test, since the head room of 148 is more than the 128 pixels of
    // the body.
    if (!walk.Clear(x, floor)) {
      report.Add("spawn", name + " has less than " + std::to_string(kHeadroom) + " pixels of head room");
      continue;
    }
    starts.push_back({int(i), x, floor});
  }

  // Kept across all starts, so a step met from several spawn points is reported once per 16 by 16
  // pixel cell.
  std::set<std::pair<int, int>> reportedSteps;
  for (const Start& st : starts) {
    std::vector<Walk::Blocked> steps;
    std::vector<Walk::Fall> falls;
    std::set<std::pair<int, int>> reach;
    walk.From(st.x, st.surface, reach, &steps, &falls);
    for (const Walk::Fall& f : falls)
      report.Add("fall", "fall too deep at " + At(f.x, f.y) + ": " + std::to_string(f.depth) + " pixels, with a jump more than " +
                             std::to_string(kMaxFall) + " (a falling player would pass through a floor)");
    std::string from = " is not reachable on foot from spawn point " + std::to_string(st.index + 1) + " at " +
                       At(int(level.spawns[size_t(st.index)].x), int(level.spawns[size_t(st.index)].y));
    // A place stood on whose player (centre 64 above the surface) lies in the box.
    auto any = [&](double x0, double y0, double x1, double y1) {
      // The set holds surfaces, so 64 is taken off to get the centre. The right and bottom edges
      // of the box are left out.
      for (const auto& [x, s] : reach)
        if (x >= x0 && x < x1 && s - kPlayerHalfHeight >= y0 && s - kPlayerHalfHeight < y1) return true;
      return false;
    };
    // Doors: a door the player can stand at leads to another door. The pictures, and with them
    // the pairs, are dealt at random each round, so the doors count as one network: reaching one
    // door reaches the place in front of every door.
    auto atDoor = [&](const th_assets::Placement& p) { return any(p.x - 64, p.y - 75, p.x + 64, p.y + 75); };
    bool viaDoors = false;
    for (const th_assets::Placement& p : level.doors) viaDoors = viaDoors || atDoor(p);
    if (viaDoors)
      for (const th_assets::Placement& p : level.doors) {
        // The search starts at the feet of a player centred on the door. A door with no floor
        // below or too little head room adds no place.
        int x = int(p.x), floor = walk.Below(x, int(p.y) + kPlayerHalfHeight);
        if (floor >= 0 && walk.Clear(x, floor)) walk.From(x, floor, reach, &steps, &falls);
      }
    bool missing = false;
    for (size_t r = 0; r < level.rooms.size(); ++r) {
      const th_assets::Rect& in = level.rooms[r].inside;
      // The added 1 lets a centre exactly on y1 count, as any() leaves out its lower edge.
      if (!any(in.x0, in.y0, in.x1, in.y1 + 1)) {
        report.Add("reach", "room piece sprRm" + std::to_string(r + 1) + " \"" + level.rooms[r].name + "\" " + At(in.x0, in.y0) + "-" +
                                At(in.x1, in.y1) + from);
        missing = true;
      }
    }
    for (size_t d = 0; d < level.doors.size(); ++d) {
      const th_assets::Placement& p = level.doors[d];
      // Being part of the network is not enough: a door hung too far above its floor has no place
      // within its box and is reported.
      if (!atDoor(p)) {
        report.Add("reach", "door " + std::to_string(d + 1) + " at " + At(int(p.x), int(p.y)) + from);
        missing = true;
      }
    }
    const th_assets::Placement& axe = level.fireAxe;
    // At a scale of 0.25 this is 64, so the centre may be up to 84 pixels to the side and 120
    // above or below.
    double half = 256 * axe.scale;
    if (!any(axe.x - half - 20, axe.y - half - 56, axe.x + half + 20, axe.y + half + 56)) {
      report.Add("reach", "the fire axe at " + At(int(axe.x), int(axe.y)) + from);
      missing = true;
    }
    // Tested from every start, because a drop can be one-way: A may reach B while B cannot get
    // back to A. A start always finds itself.
    for (const Start& other : starts)
      if (!reach.count({other.x, other.surface})) {
        report.Add("reach", "spawn point " + std::to_string(other.index + 1) + from);
        missing = true;
      }
    // High steps are listed only when something is out of reach, as likely causes; one that can be
    // walked around is no problem.
    if (missing)
      for (const Walk::Blocked& b : steps)
        if (reportedSteps.insert({b.x / 16, b.y / 16}).second)
          report.Add("step", "step too high at " + At(b.x, b.y) + ": it rises " + std::to_string(b.rise) +
                                 " pixels, a walking player climbs at most " + std::to_string(kMaxClimb));
  }
  // Adds the counts of problems left out, so it must follow the last Add.
  report.Finish();
  return problems;
}

}  // namespace th_levelcheck
