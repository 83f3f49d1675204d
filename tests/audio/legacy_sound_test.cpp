/*
 * Exercises the older sound functions: sounds kept in a table and prepared into slots, MP3 music
 * driven by MCI command strings, and CD audio. GetSoundId turns a table entry into a slot id,
 * which the Sound functions take beside a name; the MP3 tests pass -1 and go by file name alone.
 * An observer records the command strings, so tests can compare exact text and order. The CD tests
 * answer those commands from a scripted device, while the last two tests use neither fixture nor
 * device.
 */
#include "audio/legacy_sound.h"

#include <filesystem>
#include <fstream>

#include "audio/audio_fixture.h"
#include "audio/cd_audio.h"
#include "audio/mci.h"
#include "audio/sound_hardware.h"
#include "data/file_sandbox.h"

namespace {

using audiotest::AudioTest;
using audiotest::MakeWav;

// The observer is a plain function with nowhere to carry state, so the commands collect here.
// Tests clear the list just before the step they check.
std::vector<std::string> g_commands;
void Record(const char* command) { g_commands.push_back(command); }

class LegacySounds : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    g_commands.clear();
    MCI_SetObserver(Record);
  }
  // The observer goes first, so nothing sent during the base teardown is recorded.
  void TearDown() override {
    MCI_SetObserver(nullptr);
    AudioTest::TearDown();
  }
  // A legacy sound with a WAV block kept by the fixture.
  int32_t AddLegacy(const std::string& file, int32_t kind, const std::string& extension) {
    // Each image has its own heap vector, so the block pointer taken from it below stays valid
    // while images_ grows. The CSound only borrows these bytes.
    images_.push_back(std::make_unique<std::vector<uint8_t>>(MakeWav(1, 16, 22050, 22050)));
    auto s = std::make_unique<CSound>();
    s->kind = kind;
    s->fileName = file;
    s->extension = extension;
    s->block = images_.back()->data();
    s->blockSize = static_cast<uint32_t>(images_.back()->size());
    s->hasBlock = true;
    // The three lists run in parallel and must grow together, because the returned index is used
    // for all of them.
    LegacySoundState& l = LegacySound_State();
    l.sounds.push_back(std::move(s));
    l.names.push_back(file);
    l.hasName.push_back(true);
    return static_cast<int32_t>(l.sounds.size() - 1);
  }
  SoundHardware& Hw() { return *SoundHardware_State().hardware; }
};

TEST_F(LegacySounds, AFifthPlayRestartsTheFirstSource) {
  int32_t i = AddLegacy("snd.wav", 0, ".wav");
  int32_t id = Sound_Data(i)->GetSoundId();
  SoundSample* s = SoundSlot_Get(id)->sample.get();
  ASSERT_NE(s, nullptr);
  // Each play takes the source at next and moves it on; after four plays it has wrapped from 3
  // back to 0.
  for (int n = 0; n < 4; ++n) Sound_Play("snd.wav", id, false);
  EXPECT_EQ(s->next, 0);
  // Moves source 0 off its start, so that the restart shows as an offset falling back to 0.
  audiotest::Render(2205);
  ALint offset = 0;
  alGetSourcei(s->sources[0], AL_SAMPLE_OFFSET, &offset);
  EXPECT_GT(offset, 0);
  Sound_Play("snd.wav", id, false);
  alGetSourcei(s->sources[0], AL_SAMPLE_OFFSET, &offset);
  EXPECT_EQ(offset, 0);
  EXPECT_EQ(s->next, 1);
  EXPECT_TRUE(Sound_IsPlaying("snd.wav", id));
  Sound_Stop("snd.wav", id);
  EXPECT_FALSE(Sound_IsPlaying("snd.wav", id));
}

TEST_F(LegacySounds, FadesCountFramesOfTheRoomSpeed) {
  int32_t i = AddLegacy("snd.wav", 0, ".wav");
  int32_t id = Sound_Data(i)->GetSoundId();
  Sound_SetVolume(id, 0.0f, 2000);
  // A frame at room speed 30 is 1000 / 30 = 33 whole milliseconds, and 2000 / 33 is cut to 60.
  EXPECT_EQ(SoundSlot_Get(id)->sample->fadeFrames, 60);  // 2000 / 33
}

// A valid slot id does not promise a sample: a music slot holds kind 1 and a null sample, so
// callers must test for it.
TEST_F(LegacySounds, AnMp3SoundTakesASlotWithoutASample) {
  int32_t mp3 = AddLegacy("music.mp3", 1, ".mp3");
  int32_t upper = AddLegacy("odd.MP3", 0, ".MP3");
  int32_t a = Sound_Data(mp3)->GetSoundId();
  EXPECT_GE(a, 0);
  EXPECT_EQ(SoundSlot_Get(a)->sample, nullptr);
  EXPECT_EQ(SoundSlot_Get(a)->kind, 1);
  int32_t b = Sound_Data(upper)->GetSoundId();
  EXPECT_NE(SoundSlot_Get(b)->sample, nullptr);  // not music: its data went in as a sample
  Sound_Data(upper)->Discard();
  EXPECT_NE(Sound_Data(upper)->GetSoundId(), b);  // prepared again in a new slot
}

// Deleting empties an entry but keeps its place, so other indexes stay valid. A failed Sound_Add
// returns -1 yet still appends an entry, marked by kind -1.
TEST_F(LegacySounds, TableOperations) {
  int32_t i = AddLegacy("snd.wav", 0, ".wav");
  EXPECT_TRUE(Sound_Delete(i));
  EXPECT_FALSE(Sound_Exists(i));
  EXPECT_EQ(LegacySound_State().sounds.size(), 1u);
  EXPECT_FALSE(Sound_Delete(i));
  EXPECT_EQ(Sound_Add("/nonexistent/x.wav", 0, true), -1);
  EXPECT_EQ(LegacySound_State().sounds.size(), 2u);
  EXPECT_EQ(Sound_Data(1)->kind, -1);
}

TEST_F(LegacySounds, MusicVolumeReachesThePlayerAtTheNextTick) {
  SoundHardwareState& h = SoundHardware_State();
  // Stands in for an open media file, whose number becomes part of the name MediaFile1. The volume
  // is sent in thousandths, 0.5 as 500. The alias is put back to 0 at the end, as no file was
  // really opened.
  h.mciAlias = 1;
  Hw().SetVolume(nullptr, 0.5f, 0);
  // Drops whatever SetVolume itself sent, so the command checked below must come from the tick.
  g_commands.clear();
  Hw().Tick();
  ASSERT_FALSE(g_commands.empty());
  EXPECT_EQ(g_commands.back(), "setaudio MediaFile1 volume to 500");
  h.mciAlias = 0;
}

class Mp3Music : public LegacySounds {
 protected:
  void SetUp() override {
    LegacySounds::SetUp();
    // The encoded bytes are static, so the encoder runs once for all tests of this class.
    if (mp3_.empty()) mp3_ = audiotest::Encode(MakeWav(2, 16, 44100, 44100), "lame");
    if (mp3_.empty()) GTEST_SKIP() << "lame is not installed";
    // The process id keeps test processes that run side by side out of each other's folder.
    folder_ = std::filesystem::temp_directory_path() / ("qv_mp3_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder_);
    for (const char* n : {"a.mp3", "b.mp3"}) std::ofstream(folder_ / n, std::ios::binary).write(
        reinterpret_cast<const char*>(mp3_.data()), static_cast<std::streamsize>(mp3_.size()));
  }
  void TearDown() override {
    // TearDown also runs after a skip, when folder_ is still empty; the error_code form keeps the
    // removal from throwing.
    std::error_code ec;
    std::filesystem::remove_all(folder_, ec);
    LegacySounds::TearDown();
  }
  std::string Path(const char* n) { return (folder_ / n).string(); }
  static std::vector<uint8_t> mp3_;
  std::filesystem::path folder_;
};
std::vector<uint8_t> Mp3Music::mp3_;

TEST_F(Mp3Music, PlaysAndAnswersPlaying) {
  Sound_Play(Path("a.mp3").c_str(), -1, false);
  EXPECT_TRUE(Sound_IsPlaying(Path("a.mp3").c_str(), -1));
  double heard = 0;
  // Energy is summed over several rounds, so a quiet first block does not fail the test.
  for (int i = 0; i < 8; ++i) {
    Hw().Tick();
    heard += audiotest::Render(2048).total();
  }
  EXPECT_GT(heard, 0.01);
  MP3_Pause();
  // Pausing separates the two queries: the music no longer plays but is still active.
  EXPECT_FALSE(MP3_IsPlaying());
  EXPECT_TRUE(MP3_IsActive());
  MP3_Resume();
  EXPECT_TRUE(MP3_IsPlaying());
}

TEST_F(Mp3Music, ASecondFileClosesTheFirstAndReusesAliasOne) {
  Sound_Play(Path("a.mp3").c_str(), -1, true);
  g_commands.clear();
  Sound_Play(Path("b.mp3").c_str(), -1, false);
  // The old file is asked for its mode, rewound, stopped and closed before the open, which frees
  // alias number 1 for the new one. Full volume, 1000, is sent after play.
  std::vector<std::string> want = {"status MediaFile1 mode",
                                   "seek MediaFile1 to start",
                                   "stop MediaFile1",
                                   "close MediaFile1",
                                   "open \"" + Path("b.mp3") + "\" type mpegvideo alias MediaFile1",
                                   "set MediaFile1 time format milliseconds",
                                   "set MediaFile1 seek exactly on",
                                   "play MediaFile1",
                                   "setaudio MediaFile1 volume to 1000"};
  EXPECT_EQ(g_commands, want);
}

TEST_F(Mp3Music, AMidiNamePlaysTheMp3OfItsStem) {
  for (const char* midi : {"a.mid", "a.midi"}) {
    g_commands.clear();
    Sound_Play(Path(midi).c_str(), -1, false);
    ASSERT_GE(g_commands.size(), 1u);
    // A play ends with five commands from open to setaudio, so the open sits at size - 5: index 4
    // of 9 when an earlier file had to be closed first. The fallback to 0 keeps the unsigned
    // subtraction from wrapping.
    EXPECT_NE(g_commands[g_commands.size() >= 5 ? g_commands.size() - 5 : 0].find(Path("a.mp3")), std::string::npos)
        << midi;
    EXPECT_TRUE(MP3_IsPlaying()) << midi;
  }
}

// A scripted CD drive: a disc of ten tracks at the given mode and position.
struct ScriptedDisc {
  static std::string mode, position;
};
// The position reads track, minute, second, frame. Both strings outlive a test, so a test that
// changes one has to put it back.
std::string ScriptedDisc::mode = "stopped", ScriptedDisc::position = "04:12:34:00";

// Commands it has no answer for, such as play and seek, get an empty reply and still succeed with
// 0.
uint32_t DiscDevice(const char* command, char* reply, uint32_t size) {
  std::string c = command, r;
  if (c == "status cdaudio media present") r = "true";
  else if (c == "status cdaudio number of tracks") r = "10";
  else if (c == "status cdaudio mode") r = ScriptedDisc::mode;
  else if (c == "status cdaudio position") r = ScriptedDisc::position;
  std::snprintf(reply, size, "%s", r.c_str());
  return 0;
}

class CdAudio : public LegacySounds {
 protected:
  void SetUp() override {
    LegacySounds::SetUp();
    MCI_SetCdDevice(DiscDevice);
  }
  void TearDown() override {
    MCI_SetCdDevice(nullptr);
    LegacySounds::TearDown();
  }
  // The commands after the last presence and track-count queries.
  std::vector<std::string> Actions() {
    // rfind with position 0 matches only at the start of the command, so status queries are left
    // out.
    std::vector<std::string> out;
    for (const std::string& c : g_commands)
      if (c.rfind("play", 0) == 0 || c.rfind("seek", 0) == 0) out.push_back(c);
    return out;
  }
};

TEST_F(CdAudio, PlayRanges) {
  struct Case {
    int32_t first, last;
    std::vector<std::string> sent;
  };
  // The last track is inclusive for CD_Play but exclusive in the command, so 2..2 becomes 2 to 3.
  // A range up to the disc's tenth track has no end, a reversed one sends nothing, and a first
  // track of 0 is raised to 1.
  const Case cases[] = {{2, 2, {"play cdaudio from 2 to 3"}}, {3, 10, {"play cdaudio from 3"}}, {5, 4, {}},
                        {0, 1, {"play cdaudio from 1 to 2"}}};
  for (const Case& c : cases) {
    g_commands.clear();
    CD_Play(c.first, c.last);
    EXPECT_EQ(Actions(), c.sent) << c.first << ".." << c.last;
  }
}

TEST_F(CdAudio, TrackPositions) {
  // 12 minutes 34 seconds are 754 seconds, or 754000 ms within track 4.
  EXPECT_EQ(CD_TrackPosition(), 754000);
  EXPECT_EQ(CD_Track(), 4);
  EXPECT_TRUE(CD_Paused());  // stopped counts as paused
  g_commands.clear();
  // 75500 ms is 1 minute 15.5 seconds; the half second is dropped and the current track 4 is put
  // in front. A stopped disc only seeks, while a playing one is told to play from there.
  CD_SetTrackPosition(75500);
  EXPECT_EQ(Actions(), std::vector<std::string>{"seek cdaudio to 4:1:15"});
  ScriptedDisc::mode = "playing";
  g_commands.clear();
  CD_SetTrackPosition(75500);
  EXPECT_EQ(Actions(), std::vector<std::string>{"play cdaudio from 4:1:15"});
  ScriptedDisc::mode = "stopped";
}

TEST(CdWithoutDrive, EveryQueryAnswersNothing) {
  EXPECT_FALSE(CD_Present());
  EXPECT_EQ(CD_TrackCount(), 0);
  EXPECT_EQ(CD_TrackLength(1), 0);
  EXPECT_EQ(CD_Length(), 0);
  EXPECT_EQ(CD_TrackPosition(), 0);
  EXPECT_FALSE(CD_Playing());
  CD_Play(1, 3);
}

TEST(MciCommands, RefuseWhatTheyDoNotKnow) {
  // Starts non-empty, so the first refusal proves that it clears the reply.
  char reply[8] = "x";
  struct Case {
    const char* command;
    uint32_t error;
  };
  const Case cases[] = {{"", MCIERR_UNRECOGNIZED_COMMAND},
                        {"play", MCIERR_MISSING_PARAMETER},
                        {"status nothing mode", MCIERR_INVALID_DEVICE_NAME},
                        {"open \"/nonexistent.mp3\" type mpegvideo alias m", MCIERR_FILE_NOT_FOUND},
                        {"open x.wav type waveaudio alias w", MCIERR_UNSUPPORTED_FUNCTION},
                        {"open cdaudio", MCIERR_DEVICE_NOT_READY}};
  for (const Case& c : cases) {
    EXPECT_EQ(MCI_SendString(c.command, reply, sizeof reply), c.error) << c.command;
    EXPECT_STREQ(reply, "");
  }
  char text[64];
  EXPECT_TRUE(MCI_GetErrorString(MCIERR_DEVICE_NOT_READY, text, sizeof text));
  EXPECT_FALSE(MCI_GetErrorString(1, text, sizeof text));
}

}  // namespace
