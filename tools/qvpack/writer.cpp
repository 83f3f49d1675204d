// Lays the typed model out as a game-data file.
#include <map>
#include <stdexcept>
#include <string>

#include "qvpack/blob.h"
#include "qvpack/model.h"

namespace qvpack {

namespace {

// Labels are the only link between a Ref and the record it points to, and all chunks share one
// map, so each record needs a name of its own. L("extnfile", 0, 1) gives "extnfile:0:1"; nested
// records append to their owner's label for the same reason.
std::string L(const std::string& kind, size_t i) { return kind + ":" + std::to_string(i); }
std::string L(const std::string& kind, size_t i, size_t j) { return L(kind, i) + ":" + std::to_string(j); }

// Writes the count and one reference per item, absent ones included, so an item's position stays
// its index. An absent item gets an empty label, meaning no record. The caller's loop must skip
// the same items and label the others with the same kind and index, or Resolve throws on a missing
// record.
template <typename T>
void List(Blob& b, const std::vector<T>& items, const std::string& kind) {
  b.U32(static_cast<uint32_t>(items.size()));
  for (size_t i = 0; i < items.size(); ++i) b.Ref(items[i].absent ? std::string() : L(kind, i));
}

// A fixed-size record: 32 zero bytes, the code index at byte 32, 24 more zero bytes, then the
// optional code text. Nothing but the code index and the text varies.
void WriteAction(Blob& b, const Action& a, const std::string& label) {
  b.Label(label);
  b.Zeros(32);
  b.I32(a.codeIndex);
  b.Zeros(24);
  b.OptStr(a.codeText ? &*a.codeText : nullptr);
}

// Count, references, then the action records.
void WriteActionList(Blob& b, const std::vector<Action>& actions, const std::string& prefix) {
  // The prefix is the owner's full label, which keeps action labels apart between owners: action 0
  // of event 1 of type 0 in object 3 is "objt:3:type:0:ev:1:act:0". References and records are
  // built from the same expression and must change together.
  b.U32(static_cast<uint32_t>(actions.size()));
  for (size_t i = 0; i < actions.size(); ++i) b.Ref(L(prefix + ":act", i));
  for (size_t i = 0; i < actions.size(); ++i) WriteAction(b, actions[i], L(prefix + ":act", i));
}

// Writes the header fields by position, so their order and widths are the format. Newer versions
// only append fields between the timestamp and the room order, which moves the room order but
// nothing before it.
void Gen8(Blob& b, const Header& h) {
  b.U8(h.debugOff);
  b.U8(h.version);
  b.U16(0);
  b.Str(h.fileName);
  b.Str(h.configName);
  b.I32(h.lastInstanceId);
  b.I32(h.lastTileId);
  b.I32(h.gameId);
  b.Raw(h.guid.data(), 16);
  b.Str(h.gameName);
  for (uint32_t v : h.versionNumbers) b.U32(v);
  b.I32(h.windowWidth);
  b.I32(h.windowHeight);
  b.U32(h.infoFlags);
  b.Zeros(20);
  b.U64(h.timestamp);
  int v = h.version;
  // The body offset where the room order's count must stand. Each version step adds the width of
  // its field: a version 12 header has 100 + 4 + 8 + 8 = 120. The steps are cumulative, so a new
  // field needs both its write and its new offset.
  size_t orderAt = 100;
  if (v >= 10) {
    b.OptStr(h.displayName ? &*h.displayName : nullptr);
    orderAt = 104;
  }
  if (v >= 11) {
    b.U64(h.unused64);
    orderAt = 112;
  }
  if (v >= 12) {
    b.U64(h.optionFlags);
    orderAt = 120;
  }
  if (v >= 13) {
    b.I32(h.steamAppId);
    orderAt = 124;
  }
  b.PadTo(orderAt);
  b.U32(static_cast<uint32_t>(h.roomOrder.size()));
  for (int32_t r : h.roomOrder) b.I32(r);
}

// The words are plain 32-bit values except number 26, which lies at byte 26 * 4 = 104 and refers
// to a string. The value held in words[26] is not written; text104 takes its slot, so the words
// after it keep their offsets.
void Optn(Blob& b, const Options& o) {
  for (size_t i = 0; i < o.words.size(); ++i) {
    if (i == 26)
      b.OptStr(o.text104 ? &*o.text104 : nullptr);
    else
      b.U32(o.words[i]);
  }
  b.U32(static_cast<uint32_t>(o.constants.size()));
  for (const auto& [name, value] : o.constants) {
    b.Str(name);
    b.OptStr(value ? &*value : nullptr);
  }
}

// Three levels, each written as count, references, then records: packages, their files, and each
// file's functions. File and function lists have no absent entries, so only packages are skipped.
void Extn(Blob& b, const std::vector<ExtensionPackage>& packages) {
  List(b, packages, "extn");
  for (size_t p = 0; p < packages.size(); ++p) {
    const ExtensionPackage& pk = packages[p];
    if (pk.absent) continue;
    b.Label(L("extn", p));
    b.Str(pk.label);
    b.Str(pk.name);
    b.U32(static_cast<uint32_t>(pk.files.size()));
    for (size_t f = 0; f < pk.files.size(); ++f) b.Ref(L("extnfile", p, f));
    for (size_t f = 0; f < pk.files.size(); ++f) {
      const ExtensionFile& file = pk.files[f];
      b.Label(L("extnfile", p, f));
      b.Str(file.fileName);
      b.Str(file.finalFunction);
      b.Str(file.initFunction);
      b.U32(file.kind);
      b.U32(static_cast<uint32_t>(file.functions.size()));
      // The function labels carry package and file numbers too: function 2 of file 1 in package 0
      // is "extnfn:0:1:2". With the function number alone, files would overwrite each other's
      // labels in the shared map.
      std::string prefix = L("extnfn", p, f);
      for (size_t k = 0; k < file.functions.size(); ++k) b.Ref(L(prefix, k));
      for (size_t k = 0; k < file.functions.size(); ++k) {
        const ExtensionFunction& fn = file.functions[k];
        b.Label(L(prefix, k));
        b.Str(fn.name);
        b.I32(fn.id);
        b.U32(fn.callConvention);
        b.U32(fn.returnType);
        b.Str(fn.externalName);
        b.U32(static_cast<uint32_t>(fn.argumentTypes.size()));
        for (uint32_t t : fn.argumentTypes) b.U32(t);
      }
    }
  }
}

void Sond(Blob& b, const std::vector<Sound>& sounds) {
  List(b, sounds, "sond");
  for (size_t i = 0; i < sounds.size(); ++i) {
    const Sound& s = sounds[i];
    if (s.absent) continue;
    b.Label(L("sond", i));
    b.Str(s.name);
    b.U32(s.kind);
    b.Str(s.extension);
    b.Str(s.fileName);
    b.U32(s.effects);
    b.F32(s.volume);
    b.F32(s.pan);
    b.U32(s.preload);
    b.I32(s.audio);
  }
}

// Turns a texture-page entry index into the label Tpag defines for it. A negative index means no
// image and gives the empty label; an index past the entry list gives a label nobody defines,
// which Resolve reports by throwing.
std::string TpagLabel(int32_t index) { return index < 0 ? std::string() : L("tpag", static_cast<size_t>(index)); }

void Sprt(Blob& b, const std::vector<Sprite>& sprites) {
  List(b, sprites, "sprt");
  for (size_t i = 0; i < sprites.size(); ++i) {
    const Sprite& s = sprites[i];
    if (s.absent) continue;
    b.Label(L("sprt", i));
    b.Str(s.name);
    // The box goes out as left, right, bottom, top, which is not the order of the usual left, top,
    // right, bottom. Swapping names here would still compile and give wrong collision boxes.
    for (int32_t v : {s.width, s.height, s.bboxLeft, s.bboxRight, s.bboxBottom, s.bboxTop}) b.I32(v);
    b.U32(s.transparent);
    b.U32(s.smooth);
    b.U32(s.preload);
    b.I32(s.bboxMode);
    b.U32(s.precise);
    b.I32(s.originX);
    b.I32(s.originY);
    b.U32(static_cast<uint32_t>(s.frames.size()));
    for (int32_t f : s.frames) b.Ref(TpagLabel(f));
    b.U32(static_cast<uint32_t>(s.masks.size()));
    // Masks follow each other with no length or padding of their own; just the mask count precedes
    // them. The alignment after the last one brings the next sprite's record back to a 4-byte
    // boundary whatever the mask sizes add up to.
    for (const auto& m : s.masks) b.Raw(m.data(), m.size());
    b.Align(4);
  }
}

void Bgnd(Blob& b, const std::vector<Background>& backgrounds) {
  List(b, backgrounds, "bgnd");
  for (size_t i = 0; i < backgrounds.size(); ++i) {
    const Background& g = backgrounds[i];
    if (g.absent) continue;
    b.Label(L("bgnd", i));
    b.Str(g.name);
    b.U32(g.transparent);
    b.U32(g.smooth);
    b.U32(g.preload);
    b.Ref(TpagLabel(g.texturePageEntry));
  }
}

void PathChunk(Blob& b, const std::vector<Path>& paths) {
  List(b, paths, "path");
  for (size_t i = 0; i < paths.size(); ++i) {
    const Path& p = paths[i];
    if (p.absent) continue;
    b.Label(L("path", i));
    b.Str(p.name);
    b.I32(p.kind);
    b.U32(p.closed);
    b.U32(p.precision);
    b.U32(static_cast<uint32_t>(p.points.size()));
    for (const PathPoint& pt : p.points) {
      b.F32(pt.x);
      b.F32(pt.y);
      b.F32(pt.speed);
    }
  }
}

void Scpt(Blob& b, const std::vector<Script>& scripts) {
  List(b, scripts, "scpt");
  for (size_t i = 0; i < scripts.size(); ++i) {
    if (scripts[i].absent) continue;
    b.Label(L("scpt", i));
    b.Str(scripts[i].name);
    // The second word holds either a reference to the source text or a code index. Both fill the
    // same slot, and a script with source text never has its code index written.
    if (scripts[i].source)
      b.Str(*scripts[i].source);
    else
      b.I32(scripts[i].code);
  }
}

void Shdr(Blob& b, const std::vector<Shader>& shaders) {
  List(b, shaders, "shdr");
  for (size_t i = 0; i < shaders.size(); ++i) {
    const Shader& s = shaders[i];
    if (s.absent) continue;
    b.Label(L("shdr", i));
    b.Str(s.name);
    b.U32(s.type);
    for (const auto& src : s.sources) b.OptStr(src ? &*src : nullptr);
    b.I32(static_cast<int32_t>(s.attributes.size()));
    for (const std::string& a : s.attributes) b.Str(a);
  }
}

// Writes the font records and then the 256 code page values as bare 16-bit words, 512 bytes
// without a count. They come after all fonts and their glyphs, even when the font list is empty.
void FontChunk(Blob& b, const std::vector<Font>& fonts, const std::array<uint16_t, 256>& codePage) {
  List(b, fonts, "font");
  for (size_t i = 0; i < fonts.size(); ++i) {
    const Font& f = fonts[i];
    if (f.absent) continue;
    b.Label(L("font", i));
    b.Str(f.name);
    b.OptStr(f.faceName ? &*f.faceName : nullptr);
    b.U32(f.size);
    b.U32(f.bold);
    b.U32(f.italic);
    b.U32(f.firstWord);
    b.U32(f.last);
    b.Ref(TpagLabel(f.texturePageEntry));
    b.F32(f.scaleX);
    b.F32(f.scaleY);
    b.I32(static_cast<int32_t>(f.glyphs.size()));
    for (size_t g = 0; g < f.glyphs.size(); ++g) b.Ref(L("glyph", i, g));
    for (size_t g = 0; g < f.glyphs.size(); ++g) {
      const FontGlyph& gl = f.glyphs[g];
      b.Label(L("glyph", i, g));
      b.U16(gl.character);
      for (int16_t v : {gl.x, gl.y, gl.width, gl.height, gl.shift, gl.offset}) b.I16(v);
      // The glyph record has 16 fixed bytes, this count included, and then 4 bytes per kerning
      // pair, so a glyph with 3 pairs takes 28 bytes. Records differ in length, which is why
      // glyphs are reached through references.
      b.U16(static_cast<uint16_t>(gl.kerning.size()));
      for (const auto& [other, amount] : gl.kerning) {
        b.U16(other);
        b.I16(amount);
      }
    }
  }
  for (uint16_t c : codePage) b.U16(c);
}

void Tmln(Blob& b, const std::vector<TimeLine>& lines) {
  List(b, lines, "tmln");
  for (size_t i = 0; i < lines.size(); ++i) {
    const TimeLine& t = lines[i];
    if (t.absent) continue;
    b.Label(L("tmln", i));
    b.Str(t.name);
    b.U32(static_cast<uint32_t>(t.moments.size()));
    // The time stands in the table beside the reference, not in the moment's record, so the table
    // is pairs of time and reference. The label "moment:i:m" therefore points straight at the
    // action list's count.
    for (size_t m = 0; m < t.moments.size(); ++m) {
      b.I32(t.moments[m].time);
      b.Ref(L("moment", i, m));
    }
    for (size_t m = 0; m < t.moments.size(); ++m) {
      b.Label(L("moment", i, m));
      WriteActionList(b, t.moments[m].actions, L("moment", i, m));
    }
  }
}

// Writes each object's fixed fields, its physics fields as far as the version has them, and then
// its event table. The version must be the one in the header, since it alone decides which fields
// are present.
void Objt(Blob& b, const std::vector<Object>& objects, int version) {
  List(b, objects, "objt");
  for (size_t i = 0; i < objects.size(); ++i) {
    const Object& o = objects[i];
    if (o.absent) continue;
    std::string me = L("objt", i);
    b.Label(me);
    b.Str(o.name);
    b.I32(o.sprite);
    b.U32(o.visible);
    b.U32(o.solid);
    b.I32(o.depth);
    b.U32(o.persistent);
    b.I32(o.parent);
    b.I32(o.mask);
    if (version >= 6) {
      b.U32(o.physics);
      b.U32(o.sensor);
      b.I32(o.shape);
      b.F32(o.density);
      b.F32(o.restitution);
      b.I32(o.group);
      b.F32(o.linearDamping);
      b.F32(o.angularDamping);
      // The count of shape points is separated from the points themselves: from version 9 on,
      // three more fields stand between them. For versions 6 to 8 the points follow the count
      // directly.
      b.U32(static_cast<uint32_t>(o.shapePoints.size()));
      if (version >= 9) {
        b.F32(o.friction);
        b.U32(o.awake);
        b.U32(o.kinematic);
      }
      for (const auto& [x, y] : o.shapePoints) {
        b.F32(x);
        b.F32(y);
      }
    }
    // The event table: a list of 12 event-type lists, each a list of event entries.
    b.U32(12);
    // All 12 types get a reference and a list, even those without events, whose list is just a
    // zero count. The position in this table is the event type; the subtype is stored in each
    // event's record.
    for (size_t t = 0; t < 12; ++t) b.Ref(me + ":type:" + std::to_string(t));
    for (size_t t = 0; t < 12; ++t) {
      std::string type = me + ":type:" + std::to_string(t);
      const std::vector<Event>& events = o.events[t];
      b.Label(type);
      b.U32(static_cast<uint32_t>(events.size()));
      for (size_t e = 0; e < events.size(); ++e) b.Ref(L(type + ":ev", e));
      for (size_t e = 0; e < events.size(); ++e) {
        std::string ev = L(type + ":ev", e);
        b.Label(ev);
        b.U32(events[e].subtype);
        WriteActionList(b, events[e].actions, ev);
      }
    }
  }
}

// A room is a fixed record followed by four lists. The record refers to the lists by label before
// they are written, which works because references are filled in only after layout.
void RoomChunk(Blob& b, const std::vector<Room>& rooms, int version) {
  List(b, rooms, "room");
  for (size_t i = 0; i < rooms.size(); ++i) {
    const Room& r = rooms[i];
    if (r.absent) continue;
    std::string me = L("room", i);
    b.Label(me);
    b.Str(r.name);
    b.Str(r.caption);
    b.I32(r.width);
    b.I32(r.height);
    b.I32(r.speed);
    b.U32(r.persistent);
    b.U32(r.colour);
    b.U32(r.showColour);
    if (r.creationCodeText)
      b.OptStr(&*r.creationCodeText);
    else
      b.I32(r.creationCode);
    b.U32(r.flags);
    // These four names must match the ones passed to list() below, and their order here is the
    // order of the references in the record. For versions from 6 on, the physics fields come after
    // them and before the first list.
    for (const char* part : {":bgs", ":views", ":insts", ":tiles"}) b.Ref(me + part);
    if (version >= 6) {
      b.U32(r.physicsWorld);
      b.Zeros(16);
      b.F32(r.gravityX);
      b.F32(r.gravityY);
      b.F32(r.pixelsToMetres);
    }
    // Writes just the head of a part: its label, count and references. The loop after each call
    // has to write n records labelled L(me + part, k), or the references have nothing to resolve
    // to.
    auto list = [&](const char* part, size_t n) {
      b.Label(me + part);
      b.U32(static_cast<uint32_t>(n));
      for (size_t k = 0; k < n; ++k) b.Ref(L(me + part, k));
    };
    list(":bgs", r.backgrounds.size());
    for (size_t k = 0; k < r.backgrounds.size(); ++k) {
      const RoomBackground& g = r.backgrounds[k];
      b.Label(L(me + ":bgs", k));
      b.U32(g.visible);
      b.U32(g.foreground);
      b.I32(g.background);
      b.I32(g.x);
      b.I32(g.y);
      b.U32(g.tileH);
      b.U32(g.tileV);
      b.I32(g.hspeed);
      b.I32(g.vspeed);
      b.U32(g.stretch);
    }
    list(":views", r.views.size());
    for (size_t k = 0; k < r.views.size(); ++k) {
      const RoomView& v = r.views[k];
      b.Label(L(me + ":views", k));
      b.U32(v.visible);
      for (int32_t w : {v.viewX, v.viewY, v.viewWidth, v.viewHeight, v.portX, v.portY, v.portWidth,
                        v.portHeight, v.hborder, v.vborder, v.hspeed, v.vspeed, v.object})
        b.I32(w);
    }
    list(":insts", r.instances.size());
    for (size_t k = 0; k < r.instances.size(); ++k) {
      const RoomInstance& n = r.instances[k];
      b.Label(L(me + ":insts", k));
      b.I32(n.x);
      b.I32(n.y);
      b.I32(n.object);
      b.I32(n.id);
      if (n.creationCodeText)
        b.OptStr(&*n.creationCodeText);
      else
        b.I32(n.creationCode);
      b.F32(n.scaleX);
      b.F32(n.scaleY);
      b.U32(n.colour);
      b.F32(n.rotation);
    }
    list(":tiles", r.tiles.size());
    for (size_t k = 0; k < r.tiles.size(); ++k) {
      const RoomTile& t = r.tiles[k];
      b.Label(L(me + ":tiles", k));
      for (int32_t w : {t.x, t.y, t.background, t.left, t.top, t.width, t.height, t.depth, t.id}) b.I32(w);
      b.F32(t.scaleX);
      b.F32(t.scaleY);
      b.U32(t.colour);
    }
  }
}

// Each entry is 11 16-bit values, 22 bytes, with no padding, so entry 3 starts 66 bytes after
// entry 0 and need not lie on a 4-byte boundary. Entries cannot be absent here: their indices are
// what TpagLabel turns into references.
void Tpag(Blob& b, const std::vector<TexturePageEntry>& entries) {
  b.U32(static_cast<uint32_t>(entries.size()));
  for (size_t i = 0; i < entries.size(); ++i) b.Ref(L("tpag", i));
  for (size_t i = 0; i < entries.size(); ++i) {
    const TexturePageEntry& e = entries[i];
    b.Label(L("tpag", i));
    for (int16_t v : {e.x, e.y, e.width, e.height, e.targetX, e.targetY, e.targetWidth, e.targetHeight,
                      e.boundingWidth, e.boundingHeight, e.page})
      b.I16(v);
  }
}

// Writes all the page records first and the image data after them, tied together by the "png"
// labels.
void Txtr(Blob& b, const std::vector<TexturePage>& pages) {
  b.U32(static_cast<uint32_t>(pages.size()));
  for (size_t i = 0; i < pages.size(); ++i) b.Ref(L("txtr", i));
  for (size_t i = 0; i < pages.size(); ++i) {
    b.Label(L("txtr", i));
    b.U32(pages[i].flags);
    b.Ref(L("png", i));
  }
  for (size_t i = 0; i < pages.size(); ++i) {
    // Aligning comes before labelling, so that the reference gives the first image byte and not
    // the padding before it. The alignment counts from the start of the file, which is why Write
    // moves later chunks only by multiples of 128.
    b.Align(128);
    b.Label(L("png", i));
    b.Raw(pages[i].png.data(), pages[i].png.size());
  }
}

void Audo(Blob& b, const std::vector<std::vector<uint8_t>>& audio) {
  b.U32(static_cast<uint32_t>(audio.size()));
  for (size_t i = 0; i < audio.size(); ++i) b.Ref(L("audo", i));
  for (size_t i = 0; i < audio.size(); ++i) {
    b.Align(4);
    b.Label(L("audo", i));
    b.U32(static_cast<uint32_t>(audio[i].size()));
    b.Raw(audio[i].data(), audio[i].size());
  }
}

// Gives each entry two labels: "codeentry:i" for its record, used by the chunk's own list, and
// "code:i" for the first bytecode byte, to which NameRefs, ChainReferences and the string operands
// add their offsets.
void Code(Blob& b, const std::vector<CodeEntry>& code) {
  b.U32(static_cast<uint32_t>(code.size()));
  for (size_t i = 0; i < code.size(); ++i) b.Ref(L("codeentry", i));
  for (size_t i = 0; i < code.size(); ++i) {
    b.Label(L("codeentry", i));
    b.Str(code[i].name);
    b.U32(static_cast<uint32_t>(code[i].bytecode.size()));
    b.Label(L("code", i));
    b.Raw(code[i].bytecode.data(), code[i].bytecode.size());
  }
}

// Stores for each name how often it is used and the file offset of its first use; the other uses
// are found by following the chain that ChainReferences writes into the code. For a first use at
// offset 40 of entry 2 the reference is "code:2" plus 40.
void NameRefs(Blob& b, const std::vector<NameReferences>& names) {
  for (const NameReferences& n : names) {
    b.Str(n.name);
    b.U32(static_cast<uint32_t>(n.references.size()));
    if (n.references.empty())
      b.U32(0);
    else
      b.Ref(L("code", static_cast<size_t>(n.references[0].code)), static_cast<int32_t>(n.references[0].offset));
  }
}

// The string table: every referenced string once, in first-use order.
struct StringPool {
  std::vector<std::string> texts;
  std::map<std::string, size_t> index;
  // The number a new string gets is the count before it is appended, so texts[index[s]] == s
  // holds. Adding "a", "b", "a" gives a = 0 and b = 1 and leaves two texts; repeats keep their
  // first number.
  void Add(const std::string& s) {
    if (index.emplace(s, texts.size()).second) texts.push_back(s);
  }
};

// Builds the table and reports where each text landed. A string has two addresses: the list refers
// to its length word through the "strg" label, while `offsets` holds its first character, 4 bytes
// later, which is what string references elsewhere receive. The pool must be complete before this
// runs.
void Strg(Blob& b, const StringPool& pool, std::map<std::string, uint32_t>* offsets) {
  b.U32(static_cast<uint32_t>(pool.texts.size()));
  for (size_t i = 0; i < pool.texts.size(); ++i) b.Ref(L("strg", i));
  for (size_t i = 0; i < pool.texts.size(); ++i) {
    b.Align(4);
    b.Label(L("strg", i));
    // The length leaves out the terminating zero: "abc" is stored as length 3, three characters
    // and the zero, 8 bytes in all.
    b.U32(static_cast<uint32_t>(pool.texts[i].size()));
    (*offsets)[pool.texts[i]] = b.Here();
    b.Raw(pool.texts[i].data(), pool.texts[i].size());
    b.U8(0);
  }
}

// Overwrites four existing bytes and never grows the file. The copy through memcpy works at any
// offset, aligned or not, and uses the byte order of the machine that runs the tool.
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  if (at + 4 > out.size()) throw std::runtime_error("reference outside the file");
  std::memcpy(out.data() + at, &v, 4);
}

uint32_t GetU32(const std::vector<uint8_t>& in, size_t at) {
  uint32_t v = 0;
  if (at + 4 > in.size()) throw std::runtime_error("reference outside the file");
  std::memcpy(&v, in.data() + at, 4);
  return v;
}

// Writes each reference chain into the operands of its instructions: the distance to the next
// reference (VARI: the low 29 bits, keeping the instruction's top 3 bits).
void ChainReferences(std::vector<uint8_t>& out, const std::map<std::string, uint32_t>& labels,
                     const std::vector<CodeEntry>& code, const std::vector<NameReferences>& names,
                     bool variables) {
  // Chains the uses in the order given, so the first must stay the one NameRefs points to. Uses at
  // file offsets 1000, 1040 and 1100 get 40, 60 and 0 in the words at 1004, 1044 and 1104; the 0
  // marks the last one.
  for (const NameReferences& n : names) {
    std::vector<uint32_t> at;
    for (const CodeReference& r : n.references) {
      // Only Code defines "code:i" labels, one per entry, so finding the label also proves that
      // the index is within `code` for the size check that follows.
      auto it = labels.find(L("code", static_cast<size_t>(r.code)));
      if (it == labels.end() || r.code < 0) throw std::runtime_error("reference to a missing code entry");
      // The instruction and its operand word must lie inside the entry's own bytecode, or the
      // chain would silently overwrite whatever follows it in the file.
      if (uint64_t{r.offset} + 8 > code[static_cast<size_t>(r.code)].bytecode.size())
        throw std::runtime_error(n.name + ": reference at " + std::to_string(r.offset) + " lies past code entry " +
                                 std::to_string(r.code));
      at.push_back(it->second + r.offset);
    }
    for (size_t k = 0; k < at.size(); ++k) {
      int64_t distance = k + 1 < at.size() ? int64_t{at[k + 1]} - at[k] : 0;
      uint32_t w = GetU32(out, at[k] + 4);
      // For a variable the operand's top 3 bits belong to the instruction: 0xA0000005 with
      // distance 40 becomes 0xA0000028. A function's operand word is replaced whole.
      uint32_t v = variables ? (w & 0xE0000000u) | (static_cast<uint32_t>(distance) & 0x1FFFFFFFu)
                             : static_cast<uint32_t>(distance);
      PutU32(out, at[k] + 4, v);
    }
  }
}

// Chunks laid out one after another: the labels they define, and the strings they refer to,
// which go into the string table. References are written once every offset is known.
struct Layout {
  // The file starts with 8 zero bytes, kept for the magic and the length word that Finish fills
  // in. The first chunk's header is thus at 8 and its body at 16.
  std::vector<uint8_t> out = std::vector<uint8_t>(8, 0);
  std::map<std::string, uint32_t> labels;
  std::vector<std::pair<Blob, size_t>> blobs;  // blob and the file offset of its body
  StringPool pool;

  // A blob for the next chunk's body.
  Blob Next() const { return Blob(static_cast<uint32_t>(out.size() + 8)); }

  // Appends the chunk's header and body and collects its labels and strings. The blob must come
  // from Next() with no other Place in between, because its labels and alignment already assume
  // the offset where its body will start.
  void Place(const std::string& tag, Blob&& b) {
    size_t bodyAt = out.size() + 8;
    std::string t = tag;
    // The tag always takes four bytes: a shorter one is filled with spaces, a longer one cut.
    t.resize(4, ' ');
    out.insert(out.end(), t.begin(), t.end());
    uint32_t n = static_cast<uint32_t>(b.Size());
    const auto* p = reinterpret_cast<const uint8_t*>(&n);
    out.insert(out.end(), p, p + 4);
    out.insert(out.end(), b.Bytes().begin(), b.Bytes().end());
    for (const auto& l : b.Labels()) labels[l.name] = l.offset;
    for (const auto& f : b.Fixups())
      if (f.isString) pool.Add(f.target);
    // The blob is kept after its bytes are copied, since Resolve still needs its fixups. Their
    // positions count from the body's start, so a chunk that moves needs just its bodyAt changed.
    blobs.emplace_back(std::move(b), bodyAt);
  }

  // Fills in every reference with a file offset. It has to run after the last change of layout,
  // because the values it writes are not adjusted again. A label nobody defined ends the build
  // with an exception.
  void Resolve(const std::map<std::string, uint32_t>& stringOffsets) {
    for (auto& [blob, bodyAt] : blobs) {
      for (const auto& f : blob.Fixups()) {
        uint32_t value;
        if (f.isString) {
          value = stringOffsets.at(f.target);
        } else {
          auto it = labels.find(f.target);
          if (it == labels.end()) throw std::runtime_error("reference to a missing record: " + f.target);
          value = it->second + static_cast<uint32_t>(f.addend);
        }
        PutU32(out, bodyAt + f.at, value);
      }
    }
  }

  // The magic and the container's length word.
  std::vector<uint8_t> Finish(const char* magic, int64_t lengthWordDelta = 0) {
    // The length word counts what follows the first 8 bytes: a file of 1000 bytes gets 992, plus
    // the delta the caller asked for. The bytes are moved out, so the layout is spent after this
    // call.
    std::memcpy(out.data(), magic, 4);
    PutU32(out, 4, static_cast<uint32_t>(static_cast<int64_t>(out.size()) - 8 + lengthWordDelta));
    return std::move(out);
  }
};

}  // namespace

// The header must stay first, because Write replaces element 0 with the header's own tag. STRG
// stands before TXTR and AUDO, so those two are moved when the string table is put in.
const std::vector<std::string>& StandardChunkOrder() {
  static const std::vector<std::string> order = {"GEN8", "OPTN", "EXTN", "SOND", "SPRT", "BGND", "PATH",
                                                 "SCPT", "SHDR", "FONT", "TMLN", "OBJT", "ROOM", "DAFL",
                                                 "TPAG", "CODE", "VARI", "FUNC", "STRG", "TXTR", "AUDO"};
  return order;
}

// Works in passes: lay out the chunks, put in the string table, resolve references, then patch the
// code's operands. Each pass needs the offsets or string numbers the earlier ones settled. An
// empty options.order selects the standard order followed by all raw chunks.
std::vector<uint8_t> Write(const GameData& data, const WriteOptions& options) {
  std::vector<std::string> order = options.order;
  if (order.empty()) {
    order = StandardChunkOrder();
    order[0] = data.header.tag;
    for (size_t i = 0; i < data.rawChunks.size(); ++i) order.push_back("raw:" + std::to_string(i));
  }
  int version = data.header.version;

  // Lay the chunks out one after another; the string chunk learns its texts from the others,
  // so it is built last and its place kept.
  Layout layout;
  std::vector<uint8_t>& out = layout.out;
  std::map<std::string, uint32_t>& labels = layout.labels;
  std::vector<std::pair<Blob, size_t>>& blobs = layout.blobs;
  StringPool& pool = layout.pool;
  size_t strgIndex = SIZE_MAX;
  auto place = [&](const std::string& tag, Blob&& b) { layout.Place(tag, std::move(b)); };
  for (const std::string& tag : order) {
    Blob b = layout.Next();
    if (tag.rfind("raw:", 0) == 0) {
      // "raw:2" means data.rawChunks[2]; an index out of range throws. The body is copied as it
      // is: it defines no labels, and file offsets inside it are not adjusted.
      size_t i = std::stoul(tag.substr(4));
      const RawChunk& raw = data.rawChunks.at(i);
      b.Raw(raw.body.data(), raw.body.size());
      place(raw.tag, std::move(b));
      continue;
    }
    if (tag == "STRG") {
      strgIndex = blobs.size();
      place(tag, std::move(b));  // filled below
      continue;
    }
    // A `continue` in this chain leaves the chunk out altogether, header included, and the next
    // one starts where it would have been. Without CODE there are no "code" labels, so variables
    // and functions must then have no references, or Resolve throws.
    if (tag == "GEN8" || tag == "GEN7" || tag == "GENL") Gen8(b, data.header);
    else if (tag == "OPTN") { if (!data.options) continue; Optn(b, *data.options); }
    else if (tag == "EXTN") Extn(b, data.extensions);
    else if (tag == "SOND") Sond(b, data.sounds);
    else if (tag == "SPRT") Sprt(b, data.sprites);
    else if (tag == "BGND") Bgnd(b, data.backgrounds);
    else if (tag == "PATH") PathChunk(b, data.paths);
    else if (tag == "SCPT") Scpt(b, data.scripts);
    else if (tag == "SHDR") Shdr(b, data.shaders);
    else if (tag == "FONT") FontChunk(b, data.fonts, data.fontCodePage);
    else if (tag == "TMLN") Tmln(b, data.timeLines);
    else if (tag == "OBJT") Objt(b, data.objects, version);
    else if (tag == "ROOM") RoomChunk(b, data.rooms, version);
    else if (tag == "DAFL") b.U32(0);
    else if (tag == "TPAG") Tpag(b, data.texturePageEntries);
    else if (tag == "CODE") { if (!data.writeCode) continue; Code(b, data.code); }
    else if (tag == "VARI") NameRefs(b, data.variables);
    else if (tag == "FUNC") NameRefs(b, data.functions);
    else if (tag == "TXTR") Txtr(b, data.texturePages);
    else if (tag == "AUDO") Audo(b, data.audio);
    else throw std::runtime_error("unknown chunk in the order: " + tag);
    place(tag, std::move(b));
  }
  // These come after the strings met during layout, so they take the higher numbers. The code's
  // texts must be in the pool before the table is built, since the operand patching below looks up
  // each one's number.
  for (const std::string& s : data.extraStrings) pool.Add(s);
  for (const CodeEntry& e : data.code)
    for (const auto& [at, text] : e.strings)
      if (data.writeCode) pool.Add(text);

  // The string chunk, built now and spliced in; every later chunk moves by its size.
  std::map<std::string, uint32_t> stringOffsets;
  // The table was placed with an empty body at bodyAt, so the next chunk's header now stands
  // exactly there. All bytes from bodyAt on move back by the table's size.
  if (strgIndex != SIZE_MAX) {
    size_t bodyAt = blobs[strgIndex].second;
    Blob s(static_cast<uint32_t>(bodyAt));
    Strg(s, pool, &stringOffsets);
    // Later chunks were laid out assuming an empty body; alignment inside them depends on
    // their file offset, so lay the whole file out again with the string chunk's size known.
    size_t shift = s.Size();
    // A table of 300 bytes gets 84 zeros and becomes 384, so a following body at 5008 moves to
    // 5392. The zeros are part of the chunk and counted in its length.
    if (shift % 128 != 0) s.Zeros(128 - shift % 128);  // keeps 128-byte alignment of later chunks
    shift = s.Size();
    std::vector<uint8_t> rebuilt(out.begin(), out.begin() + static_cast<long>(bodyAt));
    // Corrects the chunk's length word, which was written as 0 when the empty body was placed.
    PutU32(rebuilt, bodyAt - 4, static_cast<uint32_t>(shift));
    rebuilt.insert(rebuilt.end(), s.Bytes().begin(), s.Bytes().end());
    rebuilt.insert(rebuilt.end(), out.begin() + static_cast<long>(bodyAt), out.end());
    out.swap(rebuilt);
    for (const auto& l : s.Labels()) labels[l.name] = l.offset;
    // Labels from bodyAt on belong to later chunks and move with them. The table's own labels are
    // already final, because its blob was built for bodyAt, so they are left out by name.
    for (auto& [name, offset] : labels)
      if (offset >= bodyAt && name.rfind("strg:", 0) != 0) offset += static_cast<uint32_t>(shift);
    for (size_t i = strgIndex + 1; i < blobs.size(); ++i) blobs[i].second += shift;
    // Replaces the empty blob by the filled one, so that Resolve also writes the table's own list
    // of references. The labels were read above, before this move.
    blobs[strgIndex] = {std::move(s), bodyAt};
  } else if (!pool.texts.empty()) {
    throw std::runtime_error("strings are referenced but the order has no STRG chunk");
  }

  layout.Resolve(stringOffsets);
  // String operands of code take the text's string number.
  for (size_t i = 0; i < data.code.size() && data.writeCode; ++i)
    for (const auto& [at, text] : data.code[i].strings) {
      // The operand's four bytes must lie within the entry: with 12 bytes of code the last valid
      // position is 8.
      if (uint64_t{at} + 4 > data.code[i].bytecode.size())
        throw std::runtime_error(data.code[i].name + ": string operand at " + std::to_string(at) + " lies past its code");
      // Code names a string by its number in the table, not by file offset as the other chunks do.
      // The label has already been moved with its chunk, so this writes to the final place.
      PutU32(out, labels.at(L("code", i)) + at, static_cast<uint32_t>(pool.index.at(text)));
    }
  ChainReferences(out, labels, data.code, data.variables, true);
  ChainReferences(out, labels, data.code, data.functions, false);

  return layout.Finish(options.reversedMagic ? "MROF" : "FORM", options.lengthWordDelta);
}

// Builds the container of CSUM, DBGI, SCPT and STRG chunks. The string table comes last, when the
// pool is complete, so nothing has to be moved as in Write. The stamp is taken from the finished
// game data, which must therefore be written first.
std::vector<uint8_t> WriteDebugFile(const std::vector<CodeEntry>& code, uint32_t codeStamp) {
  Layout layout;
  Blob stamp = layout.Next();
  stamp.U32(codeStamp);
  layout.Place("CSUM", std::move(stamp));
  // One list entry per code entry; code given as bytecode has none (offset 0) in either list.
  auto perEntry = [&](const char* tag, const std::string& kind, auto record) {
    Blob b = layout.Next();
    b.U32(static_cast<uint32_t>(code.size()));
    // Both lists keep one slot per code entry, so the same index finds an entry's line words, its
    // source and its code.
    for (size_t i = 0; i < code.size(); ++i) b.Ref(code[i].source ? L(kind, i) : std::string());
    for (size_t i = 0; i < code.size(); ++i) {
      if (!code[i].source) continue;
      b.Label(L(kind, i));
      record(b, code[i]);
    }
    layout.Place(tag, std::move(b));
  };
  perEntry("DBGI", "dbgi", [](Blob& b, const CodeEntry& e) {
    b.U32(static_cast<uint32_t>(e.lines.size()));
    for (int32_t w : e.lines) b.I32(w);
  });
  // The kind differs from the "dbgi" above because both lists share one label map; with the same
  // kind, this list's labels would replace the first list's and both would point here.
  perEntry("SCPT", "dbgsrc", [](Blob& b, const CodeEntry& e) { b.Str(*e.source); });
  Blob strings = layout.Next();
  std::map<std::string, uint32_t> stringOffsets;
  Strg(strings, layout.pool, &stringOffsets);
  layout.Place("STRG", std::move(strings));
  layout.Resolve(stringOffsets);
  return layout.Finish("FORM");
}

// Walks the chunks by their headers, starting after the 8 bytes of magic and length. A header at 8
// with length 100 gives offset 16, and the next header is looked for at 116. Fewer than 8
// remaining bytes end the walk.
std::vector<ChunkSpan> ListChunks(const std::vector<uint8_t>& file) {
  std::vector<ChunkSpan> spans;
  size_t pos = 8;
  while (pos + 8 <= file.size()) {
    ChunkSpan c{std::string(file.begin() + static_cast<long>(pos), file.begin() + static_cast<long>(pos) + 4),
                static_cast<uint32_t>(pos + 8), GetU32(file, pos + 4)};
    spans.push_back(c);
    // The sum is made in size_t so that a large length does not wrap at 32 bits; each step moves
    // on by at least the 8 header bytes, so the loop ends even with empty chunks.
    pos = size_t{c.offset} + c.length;
  }
  return spans;
}

// Returns the first chunk with that tag. Tags are compared as the four stored characters, so a
// shorter tag has to be given with its trailing spaces.
std::optional<ChunkSpan> FindChunk(const std::vector<uint8_t>& file, const std::string& tag) {
  for (const ChunkSpan& c : ListChunks(file))
    if (c.tag == tag) return c;
  return std::nullopt;
}

// Both throw std::runtime_error when the four bytes do not lie wholly within the file.
void PatchU32(std::vector<uint8_t>& file, uint32_t offset, uint32_t value) { PutU32(file, offset, value); }
uint32_t ReadU32(const std::vector<uint8_t>& file, uint32_t offset) { return GetU32(file, offset); }

// Wraps finished bodies without resolving anything: no labels, no string table, no alignment
// between chunks. Two bodies of 4 and 12 bytes give 8 + 12 + 20 = 40 bytes and a length word of
// 32.
std::vector<uint8_t> Container(const std::vector<RawChunk>& chunks, const char magic[4]) {
  std::vector<uint8_t> out(8, 0);
  std::memcpy(out.data(), magic, 4);
  for (const RawChunk& c : chunks) {
    std::string t = c.tag;
    t.resize(4, ' ');
    out.insert(out.end(), t.begin(), t.end());
    uint32_t n = static_cast<uint32_t>(c.body.size());
    const auto* p = reinterpret_cast<const uint8_t*>(&n);
    out.insert(out.end(), p, p + 4);
    out.insert(out.end(), c.body.begin(), c.body.end());
  }
  PutU32(out, 4, static_cast<uint32_t>(out.size() - 8));
  return out;
}

}  // namespace qvpack
