/*
 * Turns the catalogue into JSON text in one pass, section by section. Entries refer to one another
 * by number, so ManifestText writes each list in catalogue order and sorts nothing; moving an
 * entry changes what those numbers point at. The file-name functions serve both this text and the
 * tool that produces the pictures and sounds, which keeps the two in agreement. Json quotes the
 * names, and Num formats the scales and rotations of instances.
 */
#include "manifest_text.h"

#include <cmath>
#include <cstdio>
#include <sstream>

namespace th_assets {

namespace {

std::string Json(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    // The cast matters where char is signed: without it a byte such as 0xC3 would be negative and
    // be taken for a control character.
    if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      continue;
    }
    out += c;
  }
  return out + "\"";
}

std::string Num(double v) {
  if (v == std::floor(v) && std::fabs(v) < 1e15) return std::to_string(static_cast<long long>(v));
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.9g", v);
  return buf;
}

}  // namespace

// Frames count from 0, so frame 2 of sprDoor is sprites/sprDoor_2.png.
std::string SpriteFrameFile(const SpriteEntry& sprite, int frame) {
  return "sprites/" + sprite.name + "_" + std::to_string(frame) + ".png";
}

std::string BackgroundFile(const BackgroundEntry& background) { return "backgrounds/" + background.name + ".png"; }

std::string SoundFile(const SoundEntry& sound) { return "sounds/" + sound.name + ".wav"; }

std::string ManifestText(const Catalogue& cat) {
  std::ostringstream m;
  const GameSettings& g = cat.settings;
  m << "{\n  \"header\": {\"game_name\": " << Json(g.gameName) << ", \"display_name\": " << Json(g.displayName)
    << ", \"version\": 13, \"window\": [" << g.windowWidth << ", " << g.windowHeight << "], \"room_order\": [";
  // Rooms are listed in catalogue order: three rooms give [0, 1, 2].
  for (size_t r = 0; r < cat.rooms.size(); ++r) m << (r ? ", " : "") << r;
  m << "], \"last_instance_id\": " << cat.lastInstanceId << "},\n";
  m << "  \"options\": {\"new_audio\": " << int(g.newAudio) << ", \"freeze_on_lost_focus\": " << int(g.freezeOnLostFocus)
    << ", \"show_cursor\": " << int(g.showCursor) << ", \"window_colour\": " << g.windowColour << "},\n";
  m << "  \"texture_page_size\": 4096,\n";

  m << "  \"sprites\": [\n";
  for (size_t i = 0; i < cat.sprites.size(); ++i) {
    const SpriteEntry& s = cat.sprites[i];
    m << "    {\"name\": " << Json(s.name) << ", \"size\": [" << s.width << ", " << s.height << "], \"origin\": ["
      << s.originX << ", " << s.originY << "], \"images\": [";
    for (int f = 0; f < s.frames; ++f) m << (f ? ", " : "") << Json(SpriteFrameFile(s, f));
    m << "], \"precise\": " << (s.precise ? "true" : "false") << ", \"bbox_mode\": " << int(s.boxMode);
    // The box edges are written only for a mode other than automatic; an automatic box leaves the
    // key out altogether.
    if (s.boxMode != BoxMode::Automatic)
      m << ", \"bbox\": [" << s.left << ", " << s.top << ", " << s.right << ", " << s.bottom << "]";
    if (!s.picture) m << ", \"picture\": false";
    // JSON allows no comma after the last element, so each list compares i + 1 with its size
    // before adding one.
    m << "}" << (i + 1 < cat.sprites.size() ? "," : "") << "\n";
  }
  m << "  ],\n  \"backgrounds\": [\n";
  for (size_t i = 0; i < cat.backgrounds.size(); ++i) {
    const BackgroundEntry& b = cat.backgrounds[i];
    m << "    {\"name\": " << Json(b.name) << ", \"image\": " << Json(BackgroundFile(b)) << "}"
      << (i + 1 < cat.backgrounds.size() ? "," : "") << "\n";
  }
  m << "  ],\n  \"sounds\": [\n";
  for (size_t i = 0; i < cat.sounds.size(); ++i) {
    const SoundEntry& snd = cat.sounds[i];
    m << "    {\"name\": " << Json(snd.name) << ", \"file\": " << Json(SoundFile(snd)) << ", \"volume\": " << snd.volume << "}"
      << (i + 1 < cat.sounds.size() ? "," : "") << "\n";
  }
  m << "  ],\n  \"code\": [\n";
  for (size_t i = 0; i < cat.code.size(); ++i)
    m << "    {\"name\": " << Json(cat.code[i]) << ", \"bytecode_hex\": \"\"}" << (i + 1 < cat.code.size() ? "," : "") << "\n";
  m << "  ],\n  \"scripts\": [\n";
  for (size_t i = 0; i < cat.scripts.size(); ++i)
    m << "    {\"name\": " << Json(cat.scripts[i].name) << ", \"code\": " << cat.scripts[i].code << "}"
      << (i + 1 < cat.scripts.size() ? "," : "") << "\n";
  m << "  ],\n  \"objects\": [\n";
  for (size_t i = 0; i < cat.objects.size(); ++i) {
    const ObjectEntry& o = cat.objects[i];
    m << "    {\"name\": " << Json(o.name) << ", \"sprite\": " << o.sprite << ", \"depth\": " << o.depth
      << ", \"visible\": " << (o.visible ? "true" : "false") << ", \"persistent\": " << (o.persistent ? "true" : "false")
      << ", \"parent\": " << o.parent << ", \"events\": [";
    for (size_t e = 0; e < o.events.size(); ++e)
      m << (e ? ", " : "") << "{\"type\": " << o.events[e].type << ", \"subtype\": " << o.events[e].subtype
        << ", \"code\": " << o.events[e].code << "}";
    m << "]}" << (i + 1 < cat.objects.size() ? "," : "") << "\n";
  }
  m << "  ],\n  \"rooms\": [\n";
  for (size_t i = 0; i < cat.rooms.size(); ++i) {
    const RoomEntry& r = cat.rooms[i];
    // The lowest bit of the flags is set just when the room has views: 2 without them, 3 with
    // them.
    m << "    {\"name\": " << Json(r.name) << ", \"width\": " << r.width << ", \"height\": " << r.height
      << ", \"speed\": " << r.speed << ", \"colour\": " << r.colour << ", \"creation_code\": " << r.creationCode
      << ", \"flags\": " << (r.views.empty() ? 2 : 3);
    if (!r.backgrounds.empty()) {
      m << ", \"backgrounds\": [";
      for (size_t k = 0; k < r.backgrounds.size(); ++k)
        m << (k ? ", " : "") << "{\"background\": " << r.backgrounds[k].background
          << ", \"stretch\": true, \"tile_h\": false, \"tile_v\": false}";
      m << "]";
    }
    if (!r.views.empty()) {
      m << ", \"views\": [";
      for (size_t k = 0; k < r.views.size(); ++k) {
        const RoomViewEntry& v = r.views[k];
        m << (k ? ", " : "") << "{\"x\": " << v.viewX << ", \"y\": " << v.viewY << ", \"width\": " << v.viewWidth
          << ", \"height\": " << v.viewHeight << ", \"port\": [" << v.portX << ", " << v.portY << ", " << v.portWidth
          << ", " << v.portHeight << "], \"border\": [" << v.hborder << ", " << v.vborder << "], \"speed\": ["
          << v.hspeed << ", " << v.vspeed << "], \"follow\": " << v.follow << "}";
      }
      m << "]";
    }
    // Unlike the backgrounds and views, this key is written even for a room with no entries, as an
    // empty list.
    m << ", \"instances\": [";
    for (size_t k = 0; k < r.instances.size(); ++k) {
      const InstanceEntry& n = r.instances[k];
      // Positions are rounded to whole numbers, halves away from zero: 10.5 becomes 11 and -10.5
      // becomes -11.
      m << (k ? ",\n      " : "\n      ") << "{\"object\": " << n.object << ", \"x\": " << std::lround(n.x)
        << ", \"y\": " << std::lround(n.y) << ", \"id\": " << n.id;
      // Scales of 1 and a rotation of 0 are left out, so a plain instance has just its object,
      // position and id.
      if (n.xscale != 1) m << ", \"xscale\": " << Num(n.xscale);
      if (n.yscale != 1) m << ", \"yscale\": " << Num(n.yscale);
      if (n.rotation != 0) m << ", \"rotation\": " << Num(n.rotation);
      // Code number 0 is written like any other; only a negative number means that the instance
      // has no creation code.
      if (n.creationCode >= 0) m << ", \"creation_code\": " << n.creationCode;
      m << "}";
    }
    m << "]}" << (i + 1 < cat.rooms.size() ? "," : "") << "\n";
  }
  m << "  ]\n}\n";
  return m.str();
}

}  // namespace th_assets
