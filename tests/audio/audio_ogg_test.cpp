/*
 * Checks Ogg sounds in their three forms: decoded whole into a buffer at load (kind 103), streamed
 * from memory (102) and streamed from a file (1). Streams are fed by threads of their own, so the
 * tests alternate short sleeps, ticks and small renders, and wait in bounded loops for a voice to
 * be released or a queued music to start. The remaining tests look at how channels map to threads,
 * how a thread's messages are flushed, and what the decoder refuses.
 */
#include "audio/audio_ogg.h"

#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "audio/audio_fixture.h"
#include "audio/audio_system.h"
#include "data/file_sandbox.h"

namespace {

using audiotest::AudioTest;
using audiotest::Encode;
using audiotest::MakeWav;
using audiotest::Render;

class OggStreams : public AudioTest {
 protected:
  void SetUp() override {
    AudioTest::SetUp();
    // The encoded tone is static, so it is made once and shared by the tests. It stays empty when
    // the encoder gives nothing, and the tests are then skipped.
    if (ogg_.empty()) ogg_ = Encode(MakeWav(2, 16, audiotest::kRate, kFrames), "oggenc");
    if (ogg_.empty()) GTEST_SKIP() << "oggenc is not installed";
  }
  // Renders in small pieces, giving the stream threads time, and ticks like a frame loop.
  audiotest::Energy Play(int frames) {
    audiotest::Energy total;
    // Whole pieces are rendered, so 4410 frames become five pieces, 5120 frames. The returned
    // total adds up the mean squares of the pieces; it grows with the length and suits a
    // threshold, not a comparison of loudness.
    for (int done = 0; done < frames; done += 1024) {
      std::this_thread::sleep_for(std::chrono::milliseconds(4));
      Audio_Tick();
      audiotest::Energy e = Render(1024);
      total.left += e.left;
      total.right += e.right;
    }
    return total;
  }
  // Waits until the voice is released (or a second passes).
  bool Released(int32_t id) {
    // Playing on is what lets the voice go: the stream thread needs time and the tick has to
    // notice the end.
    for (int i = 0; i < 100 && Audio_FindVoice(id) != nullptr; ++i) Play(1024);
    return Audio_FindVoice(id) == nullptr;
  }
  static constexpr int kFrames = 4410;  // a tenth of a second
  static std::vector<uint8_t> ogg_;
};
std::vector<uint8_t> OggStreams::ogg_;

TEST_F(OggStreams, AKind103SoundDecodesToFourBytesAFrame) {
  int32_t s = AddSound("sndO.ogg", ogg_, 103);
  Start();
  ALuint b = Audio_GetSound(s)->buffer;
  ASSERT_NE(b, 0u);
  ALint size = 0, channels = 0;
  alGetBufferi(b, AL_SIZE, &size);
  alGetBufferi(b, AL_CHANNELS, &channels);
  EXPECT_EQ(channels, 2);
  // Two channels of 16-bit samples make four bytes a frame, 17640 bytes for the 4410 frames.
  EXPECT_EQ(size, 4 * kFrames);
  int32_t id = Audio_PlaySound(s, 1, 1);
  Audio_Tick();
  EXPECT_GT(Render(2048).total(), 0.01);
  EXPECT_NE(Audio_FindVoice(id), nullptr);
}

TEST_F(OggStreams, DamagedOggDataGivesNoBuffer) {
  // One image breaks off after 60 bytes and the other is no Ogg data at all; both sounds stay in
  // the table with buffer 0.
  std::vector<uint8_t> cut(ogg_.begin(), ogg_.begin() + 60);
  std::vector<uint8_t> garbage(500, 0x4F);
  int32_t a = AddSound("sndCut.ogg", cut, 103);
  int32_t b = AddSound("sndJunk.ogg", garbage, 103);
  qvtest::CaptureConsole log(&Core_GeneralLog());
  Start();
  EXPECT_EQ(Audio_GetSound(a)->buffer, 0u);
  EXPECT_EQ(Audio_GetSound(b)->buffer, 0u);
  EXPECT_NE(log.text.find("opening ogg stream for sndJunk.ogg"), std::string::npos);
}

TEST_F(OggStreams, ALoopingStreamSurvivesItsSeekBackToTheStart) {
  int32_t s = AddSound("sndO.ogg", ogg_, 102);
  Start();
  int32_t id = Audio_PlaySound(s, 1, 1);
  ASSERT_NE(Audio_FindVoice(id), nullptr);
  // By the end of this the stream has gone back to its start several times, so the energy measured
  // next comes from a later pass.
  Play(kFrames * 4);  // four times its length
  EXPECT_GT(Play(4096).total(), 0.01);
  EXPECT_TRUE(Audio_IsPlaying(id));
  Audio_StopSound(id);
  EXPECT_TRUE(Released(id));
}

TEST_F(OggStreams, AOneShotStreamDrainsAndReleasesItsVoice) {
  int32_t s = AddSound("sndO.ogg", ogg_, 102);
  Start();
  int32_t id = Audio_PlaySound(s, 1, 0);
  double heard = 0;
  // Energy is gathered while waiting, because nothing is left to measure once the voice is
  // released. The bound of 200 rounds keeps a stream that never drains from hanging the test.
  for (int i = 0; i < 200 && Audio_FindVoice(id) != nullptr; ++i) heard += Play(1024).total();
  EXPECT_GT(heard, 0.01);
  EXPECT_EQ(Audio_FindVoice(id), nullptr);
}

TEST_F(OggStreams, ChannelsBelongToThreadsByTheirNumberModuloFour) {
  int32_t s = AddSound("sndO.ogg", ogg_, 102);
  Start();
  COggAudio& ogg = *Audio_State().ogg;
  int32_t slot = -1;
  EXPECT_FALSE(ogg.Threads()[1]->started);
  // Channel 5 belongs to thread 5 % 4 = 1 at slot 5 / 4 = 1, and channel 13 to the same thread at
  // slot 3. Asking for a thread starts it, which is why thread 1 changes state and thread 0 does
  // not.
  EXPECT_EQ(ogg.GetThread(5, &slot), ogg.Threads()[1].get());
  EXPECT_EQ(slot, 1);
  EXPECT_TRUE(ogg.Threads()[1]->started);
  EXPECT_EQ(ogg.Threads()[1]->channels.size(), 32u);
  EXPECT_FALSE(ogg.Threads()[0]->started);
  EXPECT_EQ(ogg.GetThread(13, &slot), ogg.Threads()[1].get());
  EXPECT_EQ(slot, 3);
  EXPECT_TRUE(ogg.PlaySound(9, Audio_GetSound(s), false));
}

TEST_F(OggStreams, AStreamThatCannotOpenLetsItsVoiceGo) {
  int32_t s = AddSound("sndJunk.ogg", std::vector<uint8_t>(300, 7), 102);
  Start();
  qvtest::CaptureConsole log(&Core_GeneralLog());
  int32_t id = Audio_PlaySound(s, 1, 1);
  // The play succeeds first; the failure to open shows up later, and the voice is released then.
  ASSERT_NE(Audio_FindVoice(id), nullptr);
  EXPECT_TRUE(Released(id));
  EXPECT_NE(log.text.find("ov_open_callbacks error"), std::string::npos);
}

TEST_F(OggStreams, AStreamedSoundWithoutItsFileIsRefused) {
  // Kind 1 reads from a file, so the valid data held in memory does not help.
  int32_t s = AddSound("sndMissing.ogg", ogg_, 1);
  Start();
  qvtest::CaptureConsole log(&Core_GeneralLog());
  int32_t id = Audio_PlaySound(s, 1, 0);
  EXPECT_EQ(Audio_FindVoice(id), nullptr);
  EXPECT_NE(log.text.find("could not find audio file for sound sndMissing.ogg"), std::string::npos);
}

TEST_F(OggStreams, APlainMusicWaitsForAStreamedMusicToStop) {
  int32_t streamed = AddSound("sndO.ogg", ogg_, 102);
  int32_t plain = AddSound("sndP.wav", MakeWav(1, 16, audiotest::kRate, audiotest::kRate));
  Start();
  Audio_PlayMusic(streamed, true);
  Play(4096);
  qvtest::CaptureConsole log(&Core_GeneralLog());
  // The stream has to let go of the music source before a plain buffer can be attached to it, so
  // this request is queued and carried out during later ticks.
  Audio_PlayMusic(plain, false);
  EXPECT_TRUE(Audio_State().queued);  // the stream is still stopping
  for (int i = 0; i < 100 && Audio_State().queued; ++i) Play(1024);
  EXPECT_FALSE(Audio_State().queued);
  EXPECT_EQ(Audio_State().music->soundIndex, plain);
  EXPECT_TRUE(Audio_MusicIsPlaying());
  // The source was free of the stream when the plain music took it.
  EXPECT_EQ(log.text.find("Error setting sample buffer"), std::string::npos);
  ALint buffer = 0;
  alGetSourcei(Audio_State().sources[Audio_State().musicSource], AL_BUFFER, &buffer);
  EXPECT_EQ(static_cast<ALuint>(buffer), Audio_GetSound(plain)->buffer);
}

TEST_F(OggStreams, AStreamedSoundPlaysItsFileBesideTheGameData) {
  // The process id in the folder's name keeps test runs at the same time apart.
  std::filesystem::path folder = std::filesystem::temp_directory_path() / ("qv_ogg_" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "sndFile.ogg", std::ios::binary)
      .write(reinterpret_cast<const char*>(ogg_.data()), static_cast<std::streamsize>(ogg_.size()));
  LoadSave_ResetPlaces();
  // No game.win is written; the path serves to name the folder in which the sound's file is looked
  // up.
  LoadSave_SetGameDataPath((folder / "game.win").c_str());
  int32_t s = AddSound("sndFile.ogg", {}, 1);  // kind 1: streamed from its file
  Audio_GetSound(s)->block = ogg_.data();       // any block: a streamed sound reads its file
  Start();
  int32_t id = Audio_PlaySound(s, 1, 0);
  EXPECT_NE(Audio_FindVoice(id), nullptr);
  EXPECT_EQ(Audio_GetSound(s)->filePath, (folder / "sndFile.ogg").string());
  double heard = 0;
  for (int i = 0; i < 200 && Audio_FindVoice(id) != nullptr; ++i) heard += Play(1024).total();
  EXPECT_GT(heard, 0.01);
  EXPECT_EQ(Audio_FindVoice(id), nullptr);
  // The places are global, so they are reset again before the folder goes, or later tests would
  // look there.
  LoadSave_ResetPlaces();
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
}

TEST_F(OggStreams, ThreadMessagesAreFlushedAsOneLineAndCut) {
  Start();
  COggAudio& ogg = *Audio_State().ogg;
  int32_t slot = 0;
  COggThread* t = ogg.GetThread(2, &slot);
  ASSERT_NE(t, nullptr);
  qvtest::CaptureConsole log(&Core_GeneralLog());
  t->Log("first %d\n", 1);
  t->Log("second\n");
  t->FlushMessages();
  EXPECT_EQ(log.text, "(2): first 1\nsecond\n");
  log.text.clear();
  std::string long200(200, 'x');
  // Twenty messages of 200 characters make 4000; the flush keeps 2047 of them after the five
  // characters of the "(2): " prefix. A flush also empties the store, so the next one prints
  // nothing.
  for (int i = 0; i < 20; ++i) t->Log("%s", long200.c_str());
  t->FlushMessages();
  EXPECT_EQ(log.text.size(), 5u + 2047u);
  log.text.clear();
  t->FlushMessages();
  EXPECT_EQ(log.text, "");
}

TEST(OggDecode, RefusesRawBytes) {
  std::vector<uint8_t> pcm;
  int32_t channels = 0, rate = 0;
  // The bytes start with the Ogg page mark but end before a page header is complete.
  const std::vector<uint8_t> junk = {'O', 'g', 'g', 'S', 0, 2, 0, 0};
  EXPECT_FALSE(Ogg_DecodeMemory(junk.data(), static_cast<uint32_t>(junk.size()), &pcm, &channels, &rate));
  EXPECT_FALSE(Ogg_DecodeMemory(nullptr, 0, &pcm, &channels, &rate));
}

}  // namespace
