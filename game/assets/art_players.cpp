// The player: a jointed figure posed frame by frame. It is drawn in light greys with dark
// outlines so that the game's image_blend tint gives every player a clear colour of its own.
//
// Each sprite's frames are posed in one body space (x forward, y down, the ground at y = 0) and
// then fitted as a whole into the sprite's bounding box: the union of the solid pixels of all
// frames fills that box exactly, since the box decides collisions.
#include "art_common.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace th_assets::art {

namespace {

constexpr double kDeg = M_PI / 180.0;

// Body proportions (body-space pixels; a standing figure is about 470 tall).
constexpr double kTorso = 124, kUpperArm = 84, kForearm = 78, kThigh = 100, kShin = 98;
constexpr double kFoot = 40, kHeadR = 58, kNeck = 8;
constexpr double kArmR = 21, kLegR = 26, kTorsoR = 52, kOutline = 9;
// With straight legs the ankle is 35 above the ground, exactly the leg's radius plus outline, so
// the rounded end touches y = 0. The value is -(100 + 98 + 26 + 9) = -233.
constexpr double kStandHipY = -(kThigh + kShin + kLegR + kOutline);

enum class Weapon { None, Knife, Axe };

// Angles are in degrees, and positive ones swing a limb forward. Elbow and knee angles add to the
// joint above: armF1 8 and armF2 14 put the forearm at 22. Knees bend backwards, so leg bends are
// negative. The defaults form a standing pose, and key poses set only what differs.
struct Pose {
  double hipX = 0, hipY = kStandHipY;
  double rot = 0;    // whole body, counter-clockwise on screen (+90: lying on the back, head behind)
  double lean = 4;   // torso lean forward
  double tilt = 0;   // head tilt forward relative to the torso
  double armF1 = 8, armF2 = 14, armB1 = -8, armB2 = 14;  // shoulder from down, elbow bend
  double legF1 = 5, legF2 = -3, legB1 = -5, legB2 = -3;   // hip from down, knee bend
  double weaponAngle = 0;  // extra turn of the weapon against the forearm
};

// Blends plain numbers, not the shortest turn: an arm going from 40 to 190 passes 115, in front of
// the body, whereas -170 as the target would take it round the back. A field added to Pose must be
// added here too, or blended frames keep its default.
Pose Mix(const Pose& a, const Pose& b, double t) {
  auto m = [t](double x, double y) { return x + (y - x) * t; };
  Pose p;
  p.hipX = m(a.hipX, b.hipX);
  p.hipY = m(a.hipY, b.hipY);
  p.rot = m(a.rot, b.rot);
  p.lean = m(a.lean, b.lean);
  p.tilt = m(a.tilt, b.tilt);
  p.armF1 = m(a.armF1, b.armF1);
  p.armF2 = m(a.armF2, b.armF2);
  p.armB1 = m(a.armB1, b.armB1);
  p.armB2 = m(a.armB2, b.armB2);
  p.legF1 = m(a.legF1, b.legF1);
  p.legF2 = m(a.legF2, b.legF2);
  p.legB1 = m(a.legB1, b.legB1);
  p.legB2 = m(a.legB2, b.legB2);
  p.weaponAngle = m(a.weaponAngle, b.weaponAngle);
  return p;
}

// Eases in and out: the slope is 0 at both ends, so limbs come to rest at each key. 0.25 gives
// 0.156 and 0.5 stays 0.5.
double Smooth(double t) { return t * t * (3 - 2 * t); }

struct Key {
  double at;  // 0..1 over the animation
  Pose pose;
};

// The pose at time t (0..1) of a one-shot animation given by keys in time order.
Pose AtTime(const std::vector<Key>& keys, double t) {
  // The list must not be empty. Times before the first key or after the last hold that key's pose.
  if (t <= keys.front().at) return keys.front().pose;
  for (size_t i = 1; i < keys.size(); ++i) {
    if (t <= keys[i].at) {
      // Getting here means t is past key i - 1, so the divisor is above 0 even if two keys share a
      // time. With keys at 0.3 and 0.45, t = 0.375 gives u = 0.5.
      double u = (t - keys[i - 1].at) / (keys[i].at - keys[i - 1].at);
      return Mix(keys[i - 1].pose, keys[i].pose, Smooth(u));
    }
  }
  return keys.back().pose;
}

struct Pt {
  double x, y;
};

// Direction at angle a (degrees) from straight down, counter-clockwise on screen.
Pt Dir(double a) { return {std::sin(a * kDeg), std::cos(a * kDeg)}; }
// d is expected to have length 1, as Dir returns it; a negative len steps backwards along it.
Pt Add(Pt p, Pt d, double len) { return {p.x + d.x * len, p.y + d.y * len}; }

enum class Kind { Limb, Disc, Shape };

// Points are in body space and get stretched by the fit, while radius is in surface pixels and
// does not.
struct Prim {
  Kind kind;
  std::vector<Pt> pts;  // a limb's joints, a disc's centre, a shape's outline
  double radius;        // half the limb's thickness, the disc's radius; 0 for a shape
  uint32_t fill;
};

struct Figure {
  // Painting order: later entries cover earlier ones.
  std::vector<Prim> prims;
  Pt head{};
  double headAngle = 0;  // the head's "up", from down, counter-clockwise
  double facing = 1;     // +1 looks along +x
};

// The Back shades are darker, which keeps the far limbs apart from the near ones under a single
// tint.
constexpr uint32_t kSkin = 0xfafafa, kShirt = 0xe6e6e6, kShirtBack = 0xbdbdbd;
constexpr uint32_t kSkinBack = 0xcfcfcf, kPants = 0x8a8a8a, kPantsBack = 0x6c6c6c;
constexpr uint32_t kShoe = 0x303030, kInk = 0x1b1b1b;

// `angle` uses the convention of Dir: d runs along the weapon and n across it. For a weapon
// pointing forward n is down, and for one pointing up it is forward, so the cutting edge leads in
// a swing. Weapon::None adds nothing.
void AddWeapon(Figure& f, Weapon w, Pt hand, double angle) {
  if (w == Weapon::Knife) {
    Pt d = Dir(angle);
    Pt n{-d.y, d.x};
    Pt guard = Add(hand, d, 26);
    // The grip runs from 24 behind the hand to 26 ahead, and the tip lies 26 + 150 = 176 from the
    // hand.
    Pt tip = Add(guard, d, 150);
    Prim handle{Kind::Limb, {Add(hand, d, -24), guard}, 10, 0x5a3a22};
    f.prims.push_back(handle);
    Prim blade{Kind::Shape,
               {Add(guard, n, 20), Add(Add(guard, d, 95), n, 22), tip, Add(guard, n, -12)},
               0, 0xeef2f5};
    f.prims.push_back(blade);
    Prim cross{Kind::Limb, {Add(guard, n, -24), Add(guard, n, 24)}, 6, 0x444444};
    f.prims.push_back(cross);
  } else if (w == Weapon::Axe) {
    Pt d = Dir(angle);
    Pt n{-d.y, d.x};
    // The head sits 128 to 182 along the haft and flares to 110 to 200 at its edge, 80 out from
    // the haft.
    Pt end = Add(hand, d, 190);
    Prim haft{Kind::Limb, {Add(hand, d, -40), end}, 11, 0x8b5a2b};
    f.prims.push_back(haft);
    // The head: a blade on the figure's front side of the haft.
    Pt a = Add(end, d, -8), b = Add(end, d, -62);
    Prim head{Kind::Shape,
              {Add(a, n, 10), Add(Add(a, d, 18), n, 80), Add(Add(b, d, -18), n, 80), Add(b, n, 10),
               Add(b, n, -22), Add(a, n, -22)},
              0, 0xd8dde2};
    f.prims.push_back(head);
  }
}

// Works outwards from the hip, adding p.rot to every angle so that the whole body turns as one.
// Primitives are appended from back to front, so the order of the calls decides what hides what.
Figure Build(const Pose& p, Weapon weapon) {
  Figure f;
  const double r = p.rot;
  Pt hip{p.hipX, p.hipY};
  // 180 is straight up, and subtracting the lean tips it forward: a lean of 4 gives 176, slightly
  // towards +x.
  Pt up = Dir(180 - p.lean + r);
  Pt shoulder = Add(hip, up, kTorso);
  f.headAngle = 180 - p.lean - p.tilt + r;
  f.head = Add(shoulder, Dir(f.headAngle), kNeck + kHeadR);

  auto arm = [&](double a1, double a2, uint32_t fill, Pt* handOut) {
    Pt elbow = Add(shoulder, Dir(a1 + r), kUpperArm);
    Pt hand = Add(elbow, Dir(a1 + a2 + r), kForearm);
    f.prims.push_back({Kind::Limb, {shoulder, elbow, hand}, kArmR, fill});
    // The sleeve colour also marks the side: kShirt gets the light hand, any other fill the dark
    // one. A new front sleeve colour must be matched in this test.
    f.prims.push_back({Kind::Disc, {hand}, kArmR + 3, fill == kShirt ? kSkin : kSkinBack});
    if (handOut) *handOut = hand;
    // Returns the forearm's final direction, to which weaponAngle is added.
    return a1 + a2 + r;
  };
  auto leg = [&](double l1, double l2, uint32_t fill) {
    Pt knee = Add(hip, Dir(l1 + r), kThigh);
    double shinA = l1 + l2 + r;
    Pt ankle = Add(knee, Dir(shinA), kShin);
    f.prims.push_back({Kind::Limb, {hip, knee, ankle}, kLegR, fill});
    // The foot stands at a right angle to the shin, so a vertical shin gives a level foot pointing
    // forward.
    Pt toe = Add(ankle, Dir(shinA + 90), kFoot);
    f.prims.push_back({Kind::Limb, {Add(ankle, Dir(shinA + 90), -4), toe}, kLegR - 8, kShoe});
  };

  // Back limbs first, then the body, then the front limbs: the figure turns to the right.
  Pt backHand{};
  double backAngle = arm(p.armB1, p.armB2, kShirtBack, &backHand);
  leg(p.legB1, p.legB2, kPantsBack);
  // The axe goes in the back hand before the torso is added, so body and front arm are painted
  // over the haft.
  if (weapon == Weapon::Axe) AddWeapon(f, weapon, backHand, backAngle + p.weaponAngle);
  f.prims.push_back({Kind::Limb, {hip, Add(hip, up, kTorso * 0.55), shoulder}, kTorsoR, kShirt});
  // The belt splits shirt and trousers.
  f.prims.push_back({Kind::Limb, {Add(hip, up, 6), Add(hip, up, 7)}, kTorsoR, kPants});
  f.prims.push_back({Kind::Disc, {f.head}, kHeadR, kSkin});
  leg(p.legF1, p.legF2, kPants);
  Pt frontHand{};
  double frontAngle = arm(p.armF1, p.armF2, kShirt, &frontHand);
  if (weapon == Weapon::Knife) AddWeapon(f, weapon, frontHand, frontAngle + p.weaponAngle);
  // Redraw the front hand over the weapon's grip.
  f.prims.push_back({Kind::Disc, {frontHand}, kArmR + 3, kSkin});
  return f;
}

struct Box {
  double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
};

// How far paint extends past a point. A shape's outline is stroked centred on its edge, so only
// half lies outside (4.5); limbs and discs have the full outline around their radius (an arm: 21 +
// 9 = 30). Must agree with the stroke widths in DrawFigure.
double Reach(const Prim& pr) { return pr.kind == Kind::Shape ? kOutline / 2 : pr.radius + kOutline; }

// How the body space maps onto the sprite: x' = sx * x + tx, y' = sy * y + ty. Outlines and
// thicknesses keep their size, so the scale is found so that the outer edges meet the box.
struct Fit {
  double sx = 1, sy = 1, tx = 0, ty = 0;
};

// Finds one axis's scale by bisection, since only the points scale and the thickness does not.
// With points 100 apart, a reach of 30 at each end and a box of 260, the answer is 100 * s + 60 =
// 260, so s = 2. The extent never shrinks as the scale grows, which bisection needs.
void AxisFit(const std::vector<Figure>& figs, bool isX, double lo, double hi, double* s, double* t) {
  auto extent = [&](double scale, double* mn, double* mx) {
    *mn = 1e18;
    *mx = -1e18;
    for (const Figure& f : figs)
      for (const Prim& pr : f.prims)
        for (const Pt& q : pr.pts) {
          double v = (isX ? q.x : q.y) * scale;
          *mn = std::min(*mn, v - Reach(pr));
          *mx = std::max(*mx, v + Reach(pr));
        }
  };
  double a = 0.05, b = 20.0, mn = 0, mx = 0;
  // Sixty halvings narrow the range 0.05 to 20 beyond double precision. If even 0.05 is too wide
  // for the box, the scale stays there and the shift centres the overhang.
  for (int i = 0; i < 60; ++i) {
    double m = (a + b) / 2;
    extent(m, &mn, &mx);
    if (mx - mn < hi - lo) a = m; else b = m;
  }
  *s = (a + b) / 2;
  // Measured again because mn and mx still belong to the last scale tried, not to the final one.
  extent(*s, &mn, &mx);
  *t = lo - mn + ((hi - lo) - (mx - mn)) / 2;
}

Pt Map(const Fit& fit, Pt p) { return {p.x * fit.sx + fit.tx, p.y * fit.sy + fit.ty}; }

// Only points go through the fit; cr itself is not scaled, so outlines keep their width even when
// x and y stretch differently. Each primitive lays down its ink before or around its own fill,
// which leaves a dark line where it crosses earlier ones.
void DrawFigure(cairo_t* cr, const Figure& f, const Fit& fit) {
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  // Round joins also keep corners within the distance Reach allows; mitred ones would poke out of
  // the fitted box.
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  for (const Prim& pr : f.prims) {
    std::vector<Pt> q;
    for (const Pt& p : pr.pts) q.push_back(Map(fit, p));
    auto path = [&]() {
      cairo_new_path(cr);
      cairo_move_to(cr, q[0].x, q[0].y);
      for (size_t i = 1; i < q.size(); ++i) cairo_line_to(cr, q[i].x, q[i].y);
      if (pr.kind == Kind::Shape) cairo_close_path(cr);
    };
    if (pr.kind == Kind::Disc) {
      cairo_new_path(cr);
      cairo_arc(cr, q[0].x, q[0].y, pr.radius + kOutline, 0, 2 * M_PI);
      SetHex(cr, kInk);
      cairo_fill(cr);
      cairo_arc(cr, q[0].x, q[0].y, pr.radius, 0, 2 * M_PI);
      SetHex(cr, pr.fill);
      cairo_fill(cr);
    } else if (pr.kind == Kind::Limb) {
      path();
      SetHex(cr, kInk);
      cairo_set_line_width(cr, 2 * (pr.radius + kOutline));
      cairo_stroke(cr);
      // cairo_stroke clears the path, so it is built again for the narrower fill stroke that
      // leaves the ink showing at the edges.
      path();
      SetHex(cr, pr.fill);
      cairo_set_line_width(cr, 2 * pr.radius);
      cairo_stroke(cr);
    } else {
      path();
      SetHex(cr, pr.fill);
      cairo_fill_preserve(cr);
      SetHex(cr, kInk);
      cairo_set_line_width(cr, kOutline);
      cairo_stroke(cr);
    }
  }
  // Face: hair over the back of the head, one eye looking ahead.
  Pt h = Map(fit, f.head);
  Pt up = Dir(f.headAngle);
  // A quarter turn from the head's up is its forward direction, so the face follows lean, tilt and
  // falls. Its offsets are surface pixels, as the head disc is not stretched either.
  Pt fwd = Dir(f.headAngle - 90);
  // A cairo clip can only shrink, so the save and restore pair is what ends the head-shaped clip
  // before the eye is drawn.
  cairo_save(cr);
  cairo_arc(cr, h.x, h.y, kHeadR, 0, 2 * M_PI);
  cairo_clip(cr);
  cairo_new_path(cr);
  cairo_arc(cr, h.x + up.x * 44 - fwd.x * 30, h.y + up.y * 44 - fwd.y * 30, kHeadR * 0.95, 0, 2 * M_PI);
  SetHex(cr, 0x3a3a3a);
  cairo_fill(cr);
  cairo_restore(cr);
  Pt eye{h.x + fwd.x * 24 + up.x * 6, h.y + fwd.y * 24 + up.y * 6};
  cairo_arc(cr, eye.x, eye.y, 7.5, 0, 2 * M_PI);
  SetHex(cr, kInk);
  cairo_fill(cr);
  // Mouth: a short stroke below the eye.
  Pt m0{h.x + fwd.x * 18 - up.x * 22, h.y + fwd.y * 18 - up.y * 22};
  Pt m1{h.x + fwd.x * 38 - up.x * 18, h.y + fwd.y * 38 - up.y * 18};
  cairo_move_to(cr, m0.x, m0.y);
  cairo_line_to(cr, m1.x, m1.y);
  cairo_set_line_width(cr, 5);
  cairo_stroke(cr);
}

// The sprite's bounding box (left, top, right, bottom, inclusive) at the size the game uses.
struct Bbox {
  // w and h are the nominal sprite size in which l, t, r and b are measured; DrawPlayer rescales
  // them to the real sprite.
  double w, h, l, t, r, b;
};

using PoseAt = Pose (*)(int frame, int frames);

// Every call poses all frames, not just the one drawn, because the fit must be shared. Fitting one
// frame alone would make the figure change size and position from frame to frame. `frame` must be
// below spec.frames.
void DrawPlayer(const SpriteSpec& spec, int frame, cairo_t* cr, const Bbox& box, PoseAt poseAt,
                Weapon weapon) {
  const double kx = spec.width / box.w, ky = spec.height / box.h;
  const double l = std::floor(box.l * kx), t = std::floor(box.t * ky);
  // The + 1 turns the last solid pixel into an outer edge. For the idle box at 512 wide, 152 and
  // 331 give edges 152 and 332; at 256 wide they give 76 and 166.
  const double r = std::floor(box.r * kx) + 1, b = std::floor(box.b * ky) + 1;
  std::vector<Figure> all;
  all.reserve(spec.frames);
  for (int i = 0; i < spec.frames; ++i) all.push_back(Build(poseAt(i, spec.frames), weapon));
  Fit fit;
  AxisFit(all, true, l, r, &fit.sx, &fit.tx);
  AxisFit(all, false, t, b, &fit.sy, &fit.ty);
  // Keep the figure's proportions: the thinner axis decides and the figure is then stretched
  // only as far as the box needs.
  cairo_rectangle(cr, l, t, r - l, b - t);
  // Cuts off whatever the fit could not bring inside the box. The clip remains on cr after the
  // return.
  cairo_clip(cr);
  DrawFigure(cr, all[frame], fit);
}

// For loops: dividing by `frames` makes the step from the last frame back to frame 0 as large as
// the others, with no repeated pose.
double Phase(int frame, int frames) { return 2 * M_PI * frame / frames; }
// For one-shot animations: dividing by frames - 1 makes the last frame land on 1, the final key. A
// single frame gives 0 and so the first key.
double Progress(int frame, int frames) { return frames > 1 ? double(frame) / (frames - 1) : 0; }

// --- poses ---------------------------------------------------------------------------------------

Pose Idle(int frame, int frames) {
  // One slow sway per loop, all of it driven by s. Idle(0, 1) has s = 0 and serves as the neutral
  // rest pose in the keyed animations, so changes here reach those too.
  double s = std::sin(Phase(frame, frames));
  Pose p;
  p.hipY = kStandHipY + 3 * s;
  p.lean = 3 + 1.5 * s;
  p.tilt = -2 * s;
  p.armF1 = 10 + 5 * s;
  p.armF2 = 16 + 4 * s;
  p.armB1 = -10 - 5 * s;
  p.armB2 = 16 - 3 * s;
  p.legF1 = 7;
  p.legF2 = -6 - 3 * s;
  p.legB1 = -7;
  p.legB2 = -3;
  return p;
}

Pose Running(int frame, int frames) {
  // Legs swing in opposition, and each arm swings against the leg on its own side. At ph = pi both
  // thighs hang straight, the front knee is bent by 90 and the back one by 20.
  double ph = Phase(frame, frames);
  double s = std::sin(ph), c = std::cos(ph);
  Pose p;
  p.lean = 16;
  p.tilt = -8;
  // y points down, so the hips are highest (+2) when the thighs pass each other and lowest (+14)
  // at full stride, twice per loop.
  p.hipY = kStandHipY + 14 - 12 * std::abs(c);
  p.legF1 = 52 * s;
  p.legF2 = -(20 + 70 * std::max(0.0, -c));
  p.legB1 = -52 * s;
  p.legB2 = -(20 + 70 * std::max(0.0, c));
  p.armF1 = -50 * s;
  p.armF2 = 85;
  p.armB1 = 50 * s;
  p.armB2 = 85;
  return p;
}

Pose CrouchBase() {
  Pose p;
  // The hip drops to -(98 + 26 + 9) + 8 = -125, about a shin's height. The front thigh at 86 is
  // almost level, and the bend of -88 brings its shin back to -2, nearly upright.
  p.hipY = -(kShin + kLegR + kOutline) + 8;
  p.hipX = -30;
  p.lean = 26;
  p.tilt = -18;
  p.legF1 = 86;
  p.legF2 = -88;
  p.legB1 = 62;
  p.legB2 = -84;
  p.armF1 = 62;
  p.armF2 = 46;
  p.armB1 = 40;
  p.armB2 = 56;
  return p;
}

Pose Crouch(int frame, int frames) {
  double s = std::sin(Phase(frame, frames));
  Pose p = CrouchBase();
  p.hipY += 4 * s;
  p.lean += 2 * s;
  p.armF1 += 6 * s;
  p.armB1 -= 4 * s;
  return p;
}

Pose Jump(int frame, int frames) {
  // The keys are built once, on the first call, and reused for every frame. Tuck and spread start
  // as copies of launch, so an edit to launch also changes the fields they do not set.
  static const std::vector<Key> keys = [] {
    Pose crouch = CrouchBase();
    crouch.armF1 = -40;
    crouch.armB1 = -55;
    crouch.armF2 = 20;
    crouch.armB2 = 20;
    Pose launch;
    launch.hipY = kStandHipY - 10;
    launch.lean = 6;
    launch.tilt = 10;
    launch.armF1 = 175;
    launch.armF2 = 10;
    launch.armB1 = 160;
    launch.armB2 = 15;
    launch.legF1 = 10;
    launch.legF2 = -10;
    launch.legB1 = -18;
    launch.legB2 = -20;
    Pose tuck = launch;
    tuck.hipY = kStandHipY - 20;
    tuck.legF1 = 80;
    tuck.legF2 = -110;
    tuck.legB1 = 55;
    tuck.legB2 = -120;
    tuck.armF1 = 130;
    tuck.armB1 = 115;
    tuck.armF2 = 30;
    Pose spread = launch;
    spread.hipY = kStandHipY - 14;
    spread.legF1 = 55;
    spread.legF2 = -25;
    spread.legB1 = -50;
    spread.legB2 = -35;
    spread.armF1 = 120;
    spread.armF2 = -10;
    // Coming from 115 in the tuck, the arm swings down past the body to reach -110 behind it.
    spread.armB1 = -110;
    spread.armB2 = 10;
    Pose land = Idle(0, 1);
    land.legF1 = 30;
    land.legF2 = -40;
    land.legB1 = -20;
    land.legB2 = -30;
    land.armF1 = 70;
    land.armB1 = 45;
    land.hipY = kStandHipY + 14;
    // Times must rise from 0 to 1, as AtTime takes the first key not yet passed.
    return std::vector<Key>{{0.0, crouch}, {0.2, launch}, {0.5, tuck}, {0.78, spread}, {1.0, land}};
  }();
  return AtTime(keys, Progress(frame, frames));
}

Pose KnifeAttack(int frame, int frames) {
  // Starts and ends in the idle rest pose, so it joins the idle loop without a jump.
  static const std::vector<Key> keys = [] {
    Pose ready = Idle(0, 1);
    Pose windup;
    windup.lean = -8;
    windup.tilt = 4;
    windup.armF1 = -60;
    windup.armF2 = 115;
    windup.armB1 = 30;
    windup.armB2 = 40;
    windup.legF1 = 20;
    windup.legF2 = -10;
    windup.legB1 = -20;
    windup.legB2 = -8;
    // The blade's direction is armF1 + armF2 + weaponAngle plus the body's rotation: -60 + 115 -
    // 10 = 45 here, and 92 + 2 + 0 = 94 in the stab, almost level. The shortest gap between keys,
    // 0.3 to 0.45, makes the thrust the fastest part.
    windup.weaponAngle = -10;
    Pose stab;
    stab.hipX = 20;
    stab.hipY = kStandHipY + 16;
    stab.lean = 24;
    stab.tilt = -14;
    stab.armF1 = 92;
    stab.armF2 = 2;
    stab.armB1 = -45;
    stab.armB2 = 30;
    stab.legF1 = 40;
    stab.legF2 = -40;
    stab.legB1 = -32;
    stab.legB2 = -12;
    stab.weaponAngle = 0;
    Pose follow = stab;
    follow.armF1 = 70;
    follow.armF2 = 10;
    follow.lean = 20;
    return std::vector<Key>{{0.0, ready}, {0.3, windup}, {0.45, stab}, {0.62, follow}, {1.0, ready}};
  }();
  return AtTime(keys, Progress(frame, frames));
}

Pose AxeAttack(int frame, int frames) {
  // The axe follows the back arm only. The front arm is kept at similar angles so that both hands
  // seem to hold the haft; change the two together.
  static const std::vector<Key> keys = [] {
    Pose ready = Idle(0, 1);
    ready.armF1 = 40;
    ready.armF2 = 40;
    ready.armB1 = 35;
    ready.armB2 = 45;
    ready.weaponAngle = -40;
    Pose raised;
    raised.lean = -10;
    raised.tilt = 10;
    raised.armF1 = 190;
    raised.armF2 = 15;
    raised.armB1 = 195;
    raised.armB2 = 15;
    // The haft points to 195 + 15 - 10 = 200, up and a little behind the head. In the chop it is
    // 82 + 8 + 30 = 120, forward and still somewhat raised.
    raised.weaponAngle = -10;
    raised.legF1 = 18;
    raised.legF2 = -8;
    raised.legB1 = -20;
    raised.legB2 = -6;
    Pose chop;
    chop.hipX = 18;
    chop.hipY = kStandHipY + 22;
    chop.lean = 32;
    chop.tilt = -10;
    chop.armF1 = 80;
    chop.armF2 = 5;
    chop.armB1 = 82;
    chop.armB2 = 8;
    chop.weaponAngle = 30;
    chop.legF1 = 42;
    chop.legF2 = -45;
    chop.legB1 = -30;
    chop.legB2 = -15;
    Pose low = chop;
    low.armF1 = 50;
    low.armB1 = 55;
    low.weaponAngle = 40;
    return std::vector<Key>{{0.0, ready}, {0.35, raised}, {0.5, chop}, {0.65, low}, {1.0, ready}};
  }();
  return AtTime(keys, Progress(frame, frames));
}

Pose DamageFront(int frame, int frames) {
  // A blow from ahead: hips and torso go back (negative hipX and lean), then the figure recovers
  // to rest.
  static const std::vector<Key> keys = [] {
    Pose rest = Idle(0, 1);
    Pose hit;
    hit.hipX = -26;
    hit.lean = -26;
    hit.tilt = -22;
    hit.armF1 = 120;
    hit.armF2 = 40;
    hit.armB1 = 95;
    hit.armB2 = 50;
    hit.legF1 = 26;
    hit.legF2 = -10;
    hit.legB1 = -24;
    hit.legB2 = -20;
    Pose stagger = hit;
    stagger.hipX = -40;
    stagger.lean = -14;
    stagger.armF1 = 60;
    stagger.armB1 = 40;
    return std::vector<Key>{{0.0, rest}, {0.15, hit}, {0.55, stagger}, {1.0, rest}};
  }();
  return AtTime(keys, Progress(frame, frames));
}

Pose DamageBack(int frame, int frames) {
  // The counterpart of DamageFront, with hips and torso thrown forward.
  static const std::vector<Key> keys = [] {
    Pose rest = Idle(0, 1);
    Pose hit;
    hit.hipX = 30;
    hit.lean = 34;
    hit.tilt = 18;
    hit.armF1 = -60;
    hit.armF2 = 30;
    hit.armB1 = -75;
    hit.armB2 = 25;
    hit.legF1 = 34;
    hit.legF2 = -20;
    hit.legB1 = -28;
    hit.legB2 = -30;
    Pose stumble = hit;
    stumble.hipX = 46;
    stumble.lean = 20;
    stumble.armF1 = 40;
    stumble.armB1 = -20;
    stumble.legF1 = 40;
    stumble.legF2 = -50;
    return std::vector<Key>{{0.0, rest}, {0.12, hit}, {0.5, stumble}, {1.0, rest}};
  }();
  return AtTime(keys, Progress(frame, frames));
}

// With the body level, the torso's radius plus outline (52 + 9 = 61) just reaches the ground.
constexpr double kLyingHipY = -(kTorsoR + kOutline);

Pose FatalFront(int frame, int frames) {
  static const std::vector<Key> keys = [] {
    Pose rest = Idle(0, 1);
    // Progress 2 / 11 = 0.18 lies just after DamageFront's hit key at 0.15, only about 2 percent
    // of the way to its stagger. Retiming those keys changes this fall as well.
    Pose hit = DamageFront(2, 12);
    Pose topple = hit;
    topple.rot = 45;
    topple.hipX = -60;
    topple.hipY = kStandHipY + 60;
    topple.armF1 = 150;
    topple.armB1 = 130;
    topple.legF1 = 40;
    topple.legF2 = -40;
    Pose down;
    // Limb angles turn with rot, so they are set as if the figure stood upright. The last key is a
    // lying pose rather than rest, so the final frame leaves the body on the ground.
    down.rot = 88;
    down.hipX = -90;
    down.hipY = kLyingHipY;
    down.lean = 0;
    down.tilt = -10;
    down.armF1 = 40;
    down.armF2 = 30;
    down.armB1 = -30;
    down.armB2 = 20;
    down.legF1 = 20;
    down.legF2 = -30;
    down.legB1 = 8;
    down.legB2 = -10;
    Pose still = down;
    still.rot = 90;
    still.armF1 = 22;
    still.armF2 = 10;
    still.armB1 = -40;
    still.legF1 = 12;
    still.legF2 = -14;
    return std::vector<Key>{{0.0, rest}, {0.1, hit}, {0.35, topple}, {0.6, down}, {1.0, still}};
  }();
  return AtTime(keys, Progress(frame, frames));
}

Pose FatalBack(int frame, int frames) {
  static const std::vector<Key> keys = [] {
    Pose rest = Idle(0, 1);
    // Progress 2 / 20 = 0.1 falls before DamageBack's hit key at 0.12, so this pose is about 93
    // percent of the way from rest to that hit.
    Pose hit = DamageBack(2, 21);
    Pose topple = hit;
    topple.rot = -45;
    topple.hipX = 60;
    topple.hipY = kStandHipY + 60;
    topple.armF1 = 150;
    topple.armB1 = 120;
    Pose down;
    down.rot = -88;
    down.hipX = 90;
    down.hipY = kLyingHipY;
    down.lean = 0;
    down.tilt = 0;
    // At 175 the arm points past the head, so it lies stretched out ahead of the fallen body.
    down.armF1 = 175;
    down.armF2 = -10;
    down.armB1 = 150;
    down.armB2 = 10;
    down.legF1 = -5;
    down.legF2 = -20;
    down.legB1 = 6;
    down.legB2 = -40;
    Pose still = down;
    still.rot = -90;
    still.armF1 = 178;
    still.legB2 = -25;
    return std::vector<Key>{{0.0, rest}, {0.1, hit}, {0.35, topple}, {0.6, down}, {1.0, still}};
  }();
  return AtTime(keys, Progress(frame, frames));
}

}  // namespace

// Nominal sizes and bounding boxes of the player's sprites.
void DrawFatalFront(const SpriteSpec& s, int f, cairo_t* cr) {
  // These numbers decide the solid area used for collisions: here columns 15 to 600 and rows 21 to
  // 499 of a 601 x 567 sprite. Redrawing the poses does not move the box; editing the numbers
  // does.
  DrawPlayer(s, f, cr, {601, 567, 15, 21, 600, 499}, FatalFront, Weapon::None);
}
void DrawKnifeAttack(const SpriteSpec& s, int f, cairo_t* cr) {
  // The weapon counts towards the fit. A longer blade that sets the outermost point makes the body
  // narrower in every frame of the attack.
  DrawPlayer(s, f, cr, {512, 512, 175, 27, 451, 503}, KnifeAttack, Weapon::Knife);
}
void DrawAxeAttack(const SpriteSpec& s, int f, cairo_t* cr) {
  DrawPlayer(s, f, cr, {490, 670, 37, 23, 479, 668}, AxeAttack, Weapon::Axe);
}
void DrawPlayerIdle(const SpriteSpec& s, int f, cairo_t* cr) {
  DrawPlayer(s, f, cr, {512, 512, 152, 34, 331, 503}, Idle, Weapon::None);
}
void DrawPlayerRunning(const SpriteSpec& s, int f, cairo_t* cr) {
  DrawPlayer(s, f, cr, {512, 512, 8, 37, 450, 510}, Running, Weapon::None);
}
void DrawDamageFront(const SpriteSpec& s, int f, cairo_t* cr) {
  DrawPlayer(s, f, cr, {512, 512, 71, 27, 376, 509}, DamageFront, Weapon::None);
}
void DrawFatalBack(const SpriteSpec& s, int f, cairo_t* cr) {
  DrawPlayer(s, f, cr, {732, 535, 23, 15, 717, 510}, FatalBack, Weapon::None);
}
void DrawDamageBack(const SpriteSpec& s, int f, cairo_t* cr) {
  DrawPlayer(s, f, cr, {512, 512, 123, 26, 438, 510}, DamageBack, Weapon::None);
}
void DrawPlayerCrouch(const SpriteSpec& s, int f, cairo_t* cr) {
  // Crouch and jump share a nominal size and the bottom row 588, so their lowest points line up;
  // the crouch box starts at row 246 and is 343 high.
  DrawPlayer(s, f, cr, {540, 589, 98, 246, 391, 588}, Crouch, Weapon::None);
}
void DrawPlayerJump(const SpriteSpec& s, int f, cairo_t* cr) {
  DrawPlayer(s, f, cr, {540, 589, 22, 9, 524, 588}, Jump, Weapon::None);
}

}  // namespace th_assets::art
