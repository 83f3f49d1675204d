#include "player_check.h"

#include <cmath>
#include <deque>
#include <optional>
#include <set>
#include <utility>

#include "game/logic/frame.h"
#include "game_sim.h"
#include "world/collision.h"
#include "world/event_dispatch.h"
#include "world/instance.h"
#include "world/room.h"
#include "world/run_state.h"

namespace th_levelcheck {
namespace {

using namespace game;

constexpr double kJumpColumns = 40;  // jumps are also tried every this many pixels
constexpr double kColumn = 5;        // places closer than this are one place

std::string At(double x, double y) {
  return "(" + std::to_string(std::lround(x)) + ", " + std::to_string(std::lround(y)) + ")";
}

// The keys held during one step.
struct Held {
  int dir = 0;  // -1 left, +1 right
  bool run = false;
  bool jump = false;
};

// What a step changes on the player.
struct State {
  double x = 0, y = 0, xscale = 0.25, sprite = sprPlayerIdle, jumpSpeed = 0, facingRight = 1;
};

class Player {
 public:
  explicit Player(CInstance* p) : p_(p) {}

  State Save() const {
    return {p_->x, p_->y, p_->image_xscale, double(p_->sprite_index), I(p_, inst::mJumpSpeed).Real(),
            I(p_, inst::mFacingRight).Real()};
  }
  void Restore(const State& s) {
    Set(p_, var::x, s.x);
    Set(p_, var::y, s.y);
    Set(p_, var::image_xscale, s.xscale);
    Set(p_, var::sprite_index, s.sprite);
    Set(p_, var::image_index, 0);
    I(p_, inst::mJumpSpeed) = s.jumpSpeed;
    I(p_, inst::mFacingRight) = s.facingRight;
    I(p_, inst::mPlayerRunning) = 0;
  }

  // One step of the round for this player: the held keys as the host's network controller
  // applies them, then the player's own step. Returns the place of a floor the feet passed
  // through, if they did.
  std::optional<std::pair<double, double>> Step(const Held& k) {
    if (k.jump) Call(p_, p_, fn::event_user, KEY_W);
    if (k.dir < 0) Call(p_, p_, fn::event_user, KEY_A);
    if (k.dir > 0) Call(p_, p_, fn::event_user, KEY_D);
    if (k.dir == 0 && p_->sprite_index == sprPlayerRunning) Set(p_, var::sprite_index, sprPlayerIdle);
    I(p_, inst::mPlayerRunning) = k.run ? 1 : 0;
    const double x = p_->x, side = Get(p_, var::sprite_width).Real() / 5, before = Foot();
    Instance_PerformEvent(p_, p_, 3, 0);
    return PassedFloor({x, x - side, x + side}, before, Foot());
  }

  double Foot() const { return p_->y + Get(p_, var::sprite_height).Real() * 0.5; }
  CInstance* instance() const { return p_; }

 private:
  // A floor passed: in one of the columns, the scan from the old feet down to the new ones
  // meets air, then solid, then air again.
  static std::optional<std::pair<double, double>> PassedFloor(std::initializer_list<double> columns, double from, double to) {
    if (to <= from + 0.5) return std::nullopt;
    for (double c : columns) {
      bool air = false, solid = false;
      double top = 0;
      for (double r = std::ceil(from); r <= std::floor(to); ++r) {
        const bool in = Instance_Position(float(c), float(r), objHouse) != nullptr;
        if (!in) {
          if (solid) return std::make_pair(c, top);
          air = true;
        } else if (air && !solid) {
          solid = true;
          top = r;
        }
      }
    }
    return std::nullopt;
  }

  CInstance* p_;
};

struct Problems {
  std::vector<std::string> list;
  std::set<std::pair<long, long>> fallsReported;
  void Add(const std::string& s) {
    if (list.size() < 20) list.push_back(s);
  }
  void FellThrough(double x, double y, const std::string& from) {
    if (fallsReported.insert({std::lround(x / 50), std::lround(y / 50)}).second)
      Add("the player falls through the floor at " + At(x, y) + " " + from);
  }
};

class Search {
 public:
  Search(Player& player, Problems& problems, double roomW, double roomH)
      : player_(player), problems_(problems), roomW_(roomW), roomH_(roomH) {}

  // Steps with the keys (the first step's keys, then `then`) until the player stands still;
  // none when it does not within kLandingSteps steps or leaves the room.
  std::optional<State> Settle(const Held& first, const Held& then, const std::string& from, std::string* why = nullptr) {
    Held k = first;
    double lastY = player_.instance()->y;
    for (int n = 0; n < kLandingSteps; ++n) {
      if (auto floor = player_.Step(k)) problems_.FellThrough(floor->first, floor->second, from);
      k = then;
      CInstance* p = player_.instance();
      if (p->x < 0 || p->x >= roomW_ || p->y < 0 || p->y >= roomH_) {
        if (why) *why = "the player leaves the room at " + At(p->x, p->y);
        return std::nullopt;
      }
      const bool still = I(p, inst::mJumpSpeed).Real() == 0 && p->y == lastY;
      lastY = p->y;
      if (still) return player_.Save();
    }
    if (why) *why = "the player does not land within " + std::to_string(kLandingSteps) + " steps";
    return std::nullopt;
  }

  // Places the player standing at (x, y) and lets it land.
  std::optional<State> Drop(double x, double y, const std::string& from, std::string* why) {
    State s;
    s.x = x;
    s.y = y;
    player_.Restore(s);
    return Settle({}, {}, from, why);
  }

  void Add(const State& s) {
    if (seen_.insert(Key(s)).second) {
      places_.push_back(s);
      todo_.push_back(s);
    }
  }

  // Explores from everything added until nothing new is found or stop() holds.
  template <typename Stop>
  bool Run(const std::string& from, Stop stop) {
    while (!todo_.empty()) {
      const State s = todo_.front();
      todo_.pop_front();
      if (stop(s)) return true;
      bool edge = false;
      for (int dir : {-1, 1})
        for (bool run : {false, true}) {
          player_.Restore(s);
          std::optional<State> next = Settle({dir, run, false}, {}, from);
          if (!next || std::fabs(next->x - s.x) < 1 || std::fabs(next->y - s.y) > 0.5) edge = true;
          if (next) Add(*next);
        }
      if (edge || Column(s.x) % long(kJumpColumns / kColumn) == 0) Jumps(s, from);
    }
    return false;
  }

  void Jumps(const State& s, const std::string& from) {
    for (int dir : {-1, 0, 1})
      for (bool run : {false, true}) {
        if (dir == 0 && run) continue;
        player_.Restore(s);
        if (std::optional<State> next = Settle({dir, run, true}, {dir, run, false}, from)) Add(*next);
      }
  }

  const std::vector<State>& places() const { return places_; }

 private:
  static long Column(double x) { return std::lround(x / kColumn); }
  static std::pair<long, long> Key(const State& s) { return {Column(s.x), std::lround(s.y)}; }

  Player& player_;
  Problems& problems_;
  double roomW_, roomH_;
  std::set<std::pair<long, long>> seen_;
  std::deque<State> todo_;
  std::vector<State> places_;
};

// The door whose box holds the player's centre, as the interact action finds it.
double DoorAt(CInstance* p, const State& s) {
  return Call(p, p, fn::instance_position, s.x, s.y, objDoor).Real();
}

}  // namespace

std::vector<std::string> CheckPlayer(std::vector<uint8_t> gameData) {
  th_sim::GameSim sim(std::move(gameData));
  if (!sim.ok()) return {"the game data does not run: " + sim.log()};
  CInstance* p = sim.EnterGameRoomAsHost();
  if (!p) return {"no player could be made in rmGame"};
  CRoom* room = Room_Current();
  Player player(p);
  Problems problems;
  Search search(player, problems, room->width, room->height);

  // From every door's position the player lands; the landing places are the door network.
  const std::vector<CInstance*> doors = th_sim::InstancesOf(objDoor);
  std::vector<State> doorPlaces;
  for (size_t d = 0; d < doors.size(); ++d) {
    const std::string name = "door " + std::to_string(d + 1) + " at " + At(doors[d]->x, doors[d]->y);
    std::string why;
    if (std::optional<State> s = search.Drop(doors[d]->x, doors[d]->y, "after " + name, &why))
      doorPlaces.push_back(*s);
    else
      problems.Add(name + ": " + why);
  }
  for (const State& s : doorPlaces) search.Add(s);
  search.Run("on the way from a door", [](const State&) { return false; });

  // From every spawn point the player lands and walks, runs or jumps to a door.
  const std::vector<CInstance*> spawns = th_sim::InstancesOf(objSpawn);
  for (size_t k = 0; k < spawns.size(); ++k) {
    const std::string name = "spawn point " + std::to_string(k + 1) + " at " + At(spawns[k]->x, spawns[k]->y);
    std::string why;
    std::optional<State> start = search.Drop(spawns[k]->x, spawns[k]->y, "after " + name, &why);
    if (!start) {
      problems.Add(name + ": " + why);
      continue;
    }
    if (doors.empty()) continue;
    Search own(player, problems, room->width, room->height);
    own.Add(*start);
    const bool atDoor = own.Run("on the way from " + name, [&](const State& s) { return DoorAt(p, s) > 0; });
    if (!atDoor) problems.Add(name + ": no door is reached standing by walking, running or jumping");
    for (const State& s : own.places()) search.Add(s);
  }
  search.Run("on the way from a spawn point", [](const State&) { return false; });

  // The highest place reached: every jump from it is simulated as well.
  const std::vector<State>& places = search.places();
  if (!places.empty()) {
    const State* top = &places[0];
    for (const State& s : places)
      if (s.y < top->y) top = &s;
    search.Jumps(*top, "jumping from the highest place " + At(top->x, top->y));
  }

  // The fire axe can be taken, and every chandelier's zone holds a standing place.
  for (CInstance* axe : th_sim::InstancesOf(objFireAxe)) {
    bool taken = false;
    for (const State& s : places) {
      player.Restore(s);
      if (Call(p, p, fn::instance_place, s.x, s.y, objFireAxe).Real() == axe->id) {
        taken = true;
        break;
      }
    }
    if (!taken) problems.Add("the fire axe at " + At(axe->x, axe->y) + " cannot be taken from any place the player reaches");
  }
  const std::vector<CInstance*> chandeliers = th_sim::InstancesOf(objChandTrap);
  for (size_t c = 0; c < chandeliers.size(); ++c) {
    CInstance* ch = chandeliers[c];
    const double halfW = Get(ch, var::sprite_width).Real() * 0.5, h = Get(ch, var::sprite_height).Real();
    bool stood = false;
    for (const State& s : places)
      if (ch->x - halfW < s.x && s.x < ch->x + halfW && ch->y - h < s.y && s.y < ch->y) stood = true;
    if (!stood)
      problems.Add("chandelier " + std::to_string(c + 1) + " at " + At(ch->x, ch->y) +
                   ": no place the player reaches lies in the zone it falls on");
  }
  return problems.list;
}

std::vector<std::string> CheckPlayerOnLevel(const th_assets::Level& level) {
  return CheckPlayer(th_sim::SimulationData(level));
}

}  // namespace th_levelcheck
