// Each routine leaves the result as its caller passed it unless it has one to give. Arguments
// that name an index, id, emitter, loop, time, model, count or track are rounded to the nearest
// integer (halves to even); only audio_play_sound checks its arguments.
#include "audio/sound_builtins.h"

#include "audio/audio_system.h"
#include "audio/cd_audio.h"
#include "audio/legacy_sound.h"
#include "audio/mci.h"
#include "audio/sound_area.h"
#include "audio/sound_hardware.h"
#include "core/builtin_args.h"
#include "core/builtin_result.h"
#include "core/console.h"
#include "core/builtin_table.h"
#include "core/error_report.h"
#include "core/real_convert.h"
#include "core/registration_table.h"

namespace {

using Args = ScriptValue*;

// Takes the real field whatever kind the argument has; of the routines using it, only
// F_AudioPlaySound checks the kinds beforehand.
int32_t I(const ScriptValue& v) { return qv::RoundToInt32(v.real); }
float F(const ScriptValue& v) { return static_cast<float>(v.real); }
// Legacy routines do nothing while the audio system is in use or audio is off.
bool LegacyOff() { return Audio_IsActive() != 0 || Audio_NoAudio(); }

// A play that cannot be heard because the game chose the other sound system says so, once.
void TellSystemOff(bool audioCall) {
  SoundArea& area = Sound_Area();
  // A reference, so that setting it below marks the flag in the shared record; each system has its
  // own flag and thus its own single message.
  bool& told = audioCall ? area.toldAudioOff : area.toldLegacyOff;
  if (told || Audio_NoAudio() || Core_GeneralLog() == nullptr) return;
  // Set only once the text is really going out: a call made while there is no log, or while audio
  // is off, does not use up the message.
  told = true;
  Core_GeneralLog()->Output(audioCall ? "audio_play_sound: this game uses the legacy sound system (its option new_audio is 0), so "
                                   "audio_* calls play nothing; play its sounds with sound_play, or set new_audio to 1\n"
                                 : "sound_play: this game uses the audio system (its option new_audio is 1), so the "
                                   "legacy sound_* calls play nothing; play its sounds with audio_play_sound\n");
}

// Looks up the sound of a script argument and reports a runtime error when there is none. The
// report does not end the routine by itself, so callers must test for null before using the
// result.
CSound* LegacySound(const ScriptValue& index) {
  CSound* s = Sound_Data(I(index));
  if (s == nullptr) Error_ReportRuntime("Sound does not exist.", false);
  return s;
}

// Gives the routines the one signature the function table needs. The two instances are left
// unnamed because nothing here uses them, and argc matters only to F_AudioPlaySound; the others
// rely on WithArgs to have counted the arguments.
#define ROUTINE(name) void name(ScriptValue& result, CInstance*, CInstance*, int argc, Args a)

// --- Legacy sounds -----------------------------------------------------------------------------

void LegacyPlay(Args a, bool loop) {
  // The system check comes before the look-up, so in a game on the audio system even a missing
  // sound index raises no error here, only the one-time log line.
  if (LegacyOff()) {
    TellSystemOff(false);
    return;
  }
  CSound* s = LegacySound(a[0]);
  if (s == nullptr) return;
  // Fetched once and used for both calls below, so that the play and the volume address the same
  // slot.
  int32_t id = s->GetSoundId();
  Sound_Play(s->fileName.c_str(), id, loop);
  // Brings the slot to the volume last stored by sound_volume. Sound_SetVolume only records a
  // fade, here of 1 ms, and the change itself happens in a later tick.
  Sound_SetVolume(id, static_cast<float>(s->volume), 1);
}
ROUTINE(F_SoundPlay) { LegacyPlay(a, false); }
ROUTINE(F_SoundLoop) { LegacyPlay(a, true); }
ROUTINE(F_SoundStop) {
  if (LegacyOff()) return;
  // The file name goes along with the id because music is known to the player by name, while
  // samples are reached through their slot.
  if (CSound* s = LegacySound(a[0])) Sound_Stop(s->fileName.c_str(), s->GetSoundId());
}
ROUTINE(F_SoundStopAll) {
  // Reaches all slots and the music as well, see Sound_StopAll; no sound index is involved, so
  // nothing can be reported missing.
  if (!LegacyOff()) Sound_StopAll();
}
ROUTINE(F_SoundIsplaying) {
  // With the legacy system off the result stays as the caller passed it; it is not set to 0.
  if (LegacyOff()) return;
  // Uses Sound_Data directly, not LegacySound: asking about a missing sound answers 0 and raises
  // no error.
  CSound* s = Sound_Data(I(a[0]));
  SetReal(result, s != nullptr && Sound_IsPlaying(s->fileName.c_str(), s->GetSoundId()) ? 1 : 0);
}
ROUTINE(F_SoundVolume) {
  if (LegacyOff()) return;
  CSound* s = LegacySound(a[0]);
  if (s == nullptr) return;
  // Stored as well as applied, because LegacyPlay reads it back on each later play. The stored
  // value keeps its double precision; the hardware gets a float.
  s->volume = a[1].real;
  Sound_SetVolume(s->GetSoundId(), F(a[1]), 1);
}
ROUTINE(F_SoundFade) {
  if (LegacyOff()) return;
  // Unlike sound_volume this leaves the stored volume alone. After a fade from 1 to 0, the next
  // sound_play heads back to the stored 1.
  if (CSound* s = LegacySound(a[0])) Sound_SetVolume(s->GetSoundId(), F(a[1]), I(a[2]));
}
// The legacy effects, pan and 3-D settings have nothing to drive: they prepare the sound only.
ROUTINE(F_SoundPrepareOnly) {
  if (LegacyOff()) return;
  // The id is thrown away; the call is made for its effect of preparing the sound. A missing sound
  // is still reported.
  if (CSound* s = LegacySound(a[0])) s->GetSoundId();
}
// Registered for names a game may still call, so that their ids exist and the call has no effect.
ROUTINE(F_SoundNothing) {}
ROUTINE(F_SoundGlobalVolume) {
  if (!LegacyOff()) Sound_SetMasterVolume(F(a[0]));
}
// No legacy guard: the sound is looked up in the legacy table also while the audio system runs.
ROUTINE(F_Sound3DUnguarded) {
  // A missing sound is therefore reported as an error here even when the legacy system is off,
  // where the guarded routines stay silent.
  if (CSound* s = LegacySound(a[0])) s->GetSoundId();
}

// --- CD and MCI -------------------------------------------------------------------------------

ROUTINE(F_CdInit) { CD_Init(); }
ROUTINE(F_CdPresent) { SetReal(result, CD_Present() ? 1 : 0); }
ROUTINE(F_CdNumber) { SetReal(result, CD_TrackCount()); }
ROUTINE(F_CdPlaying) { SetReal(result, CD_Playing() ? 1 : 0); }
ROUTINE(F_CdPaused) { SetReal(result, CD_Paused() ? 1 : 0); }
ROUTINE(F_CdTrack) { SetReal(result, CD_Track()); }
ROUTINE(F_CdLength) { SetReal(result, CD_Length()); }
// The track comes from the script unchecked apart from rounding; its range is left to
// CD_TrackLength.
ROUTINE(F_CdTrackLength) { SetReal(result, CD_TrackLength(I(a[0]))); }
ROUTINE(F_CdPosition) { SetReal(result, CD_Position()); }
ROUTINE(F_CdTrackPosition) { SetReal(result, CD_TrackPosition()); }
// Both arguments are rounded separately before the call, so 1.2 and 2.9 ask for 1 and 3.
ROUTINE(F_CdPlay) { CD_Play(I(a[0]), I(a[1])); }
ROUTINE(F_CdStop) { CD_Stop(); }
ROUTINE(F_CdPause) { CD_Pause(); }
ROUTINE(F_CdResume) { CD_Resume(); }
ROUTINE(F_CdSetPosition) { CD_SetPosition(I(a[0])); }
ROUTINE(F_CdSetTrackPosition) { CD_SetTrackPosition(I(a[0])); }
ROUTINE(F_CdOpenDoor) { CD_OpenDoor(); }
ROUTINE(F_CdCloseDoor) { CD_CloseDoor(); }

// Hands a script's command to the interpreter and returns its reply text. The error number is
// dropped: a script sees an unknown command or alias as an empty string. As an example, "status
// MediaFile1 mode" gives "playing" while that file plays.
ROUTINE(F_MCICommand) {
  char reply[256] = {};
  // Anything but a string with text behind it becomes the empty command, which the interpreter
  // refuses with an empty reply.
  const char* command = ScriptValue_Kind(a[0]) == VALUE_STRING && a[0].str != nullptr ? a[0].str : "";
  // The size passed includes the terminator, so a reply keeps at most 255 characters.
  MCI_SendString(command, reply, sizeof reply);
  // The old value is released before it is overwritten; otherwise whatever it held would be lost.
  ScriptValue_Free(&result);
  result = ScriptValue_String(reply);
}

// --- The audio system ---------------------------------------------------------------------------

ROUTINE(F_AudioListenerPosition) { Audio_ListenerSetPosition(F(a[0]), F(a[1]), F(a[2])); }
ROUTINE(F_AudioListenerVelocity) { Audio_ListenerSetVelocity(F(a[0]), F(a[1]), F(a[2])); }
ROUTINE(F_AudioListenerOrientation) {
  Audio_ListenerSetOrientation(F(a[0]), F(a[1]), F(a[2]), F(a[3]), F(a[4]), F(a[5]));
}
// The emitter id is rounded, while the coordinates keep their fractions as floats. The same split
// holds for the emitter calls further down.
ROUTINE(F_AudioEmitterPosition) { Audio_EmitterSetPosition(I(a[0]), F(a[1]), F(a[2]), F(a[3])); }
ROUTINE(F_AudioEmitterVelocity) { Audio_EmitterSetVelocity(I(a[0]), F(a[1]), F(a[2]), F(a[3])); }
// Passes on the number from Audio_IsActive as it is, not reduced to 0 or 1 like the yes or no
// routines.
ROUTINE(F_AudioSystem) { SetReal(result, Audio_IsActive()); }
ROUTINE(F_AudioEmitterCreate) { SetReal(result, Audio_EmitterCreate()); }
ROUTINE(F_AudioEmitterFree) { Audio_EmitterFree(I(a[0])); }
ROUTINE(F_AudioPlaySound) {
  // Set before the check, so a call with wrong arguments answers -1 and not whatever the caller
  // had left in the result.
  SetReal(result, -1);
  if (!CheckArgumentKinds(argc, a, {VALUE_REAL, VALUE_REAL, VALUE_REAL})) return;
  // Only logs; the call still goes through, and Audio_PlaySound decides the value returned.
  if (Audio_IsActive() == 0) TellSystemOff(true);
  // The middle argument stays a double, while the sound index and the loop flag are rounded.
  SetReal(result, Audio_PlaySound(I(a[0]), a[1].real, I(a[2])));
}
// The argument order differs from audio_play_sound: here the unrounded value comes last, after the
// loop flag.
ROUTINE(F_AudioPlaySoundOn) { SetReal(result, Audio_PlaySoundOn(I(a[0]), I(a[1]), I(a[2]), a[3].real)); }
ROUTINE(F_AudioPlaySoundAt) {
  // Of the nine arguments the first and the eighth are rounded, the six between them go as floats,
  // and the last stays a double.
  SetReal(result, Audio_PlaySoundAt(I(a[0]), F(a[1]), F(a[2]), F(a[3]), F(a[4]), F(a[5]), F(a[6]), I(a[7]), a[8].real));
}
ROUTINE(F_AudioFalloffSetModel) { Audio_SetFalloffModel(I(a[0])); }
ROUTINE(F_AudioStopSound) { Audio_StopSound(I(a[0])); }
ROUTINE(F_AudioPauseSound) { Audio_PauseSound(I(a[0])); }
ROUTINE(F_AudioResumeSound) { Audio_ResumeSound(I(a[0])); }
ROUTINE(F_AudioPauseAll) { Audio_PauseAll(); }
ROUTINE(F_AudioResumeAll) { Audio_ResumeAll(); }
ROUTINE(F_AudioIsPlaying) { SetReal(result, Audio_IsPlaying(I(a[0])) ? 1 : 0); }
ROUTINE(F_AudioIsPaused) { SetReal(result, Audio_IsPaused(I(a[0])) ? 1 : 0); }
ROUTINE(F_AudioExists) { SetReal(result, Audio_Exists(I(a[0])) ? 1 : 0); }
ROUTINE(F_AudioMasterGain) { Audio_SetMasterGain(F(a[0])); }
ROUTINE(F_AudioEmitterExists) { SetReal(result, Audio_EmitterExists(I(a[0])) ? 1 : 0); }
ROUTINE(F_AudioGetType) { SetReal(result, Audio_GetType(I(a[0]))); }
ROUTINE(F_AudioEmitterGain) { Audio_EmitterSetGain(I(a[0]), F(a[1])); }
ROUTINE(F_AudioEmitterPitch) { Audio_EmitterSetPitch(I(a[0]), F(a[1])); }
ROUTINE(F_AudioEmitterFalloff) { Audio_EmitterSetFalloff(I(a[0]), F(a[1]), F(a[2]), F(a[3])); }
ROUTINE(F_AudioChannelNum) { Audio_SetChannelCount(I(a[0])); }
// The loop flag is rounded before the comparison: 0.4 becomes 0 and means no loop, and negative
// numbers mean no loop too.
ROUTINE(F_AudioPlayMusic) { Audio_PlayMusic(I(a[0]), I(a[1]) > 0); }
ROUTINE(F_AudioStopMusic) { Audio_StopMusic(); }
ROUTINE(F_AudioPauseMusic) { Audio_PauseMusic(); }
ROUTINE(F_AudioResumeMusic) { Audio_ResumeMusic(); }
ROUTINE(F_AudioMusicIsPlaying) { SetReal(result, Audio_MusicIsPlaying() ? 1 : 0); }
// Takes no sound index: the gain comes first and the time second, one place earlier than in
// audio_sound_gain below.
ROUTINE(F_AudioMusicGain) { Audio_SetMusicGain(F(a[0]), I(a[1])); }
ROUTINE(F_AudioSoundGain) { Audio_SetGain(I(a[0]), F(a[1]), I(a[2])); }
ROUTINE(F_AudioSoundPitch) { Audio_SetPitch(I(a[0]), F(a[1])); }
ROUTINE(F_AudioStopAll) { Audio_StopAll(); }
ROUTINE(F_AudioSoundLength) { SetReal(result, Audio_GetSoundLength(I(a[0]))); }

#undef ROUTINE

// A call with fewer arguments than registered (only possible from code that bypassed the
// compiler's count check) does nothing rather than read past the arguments.
template <BuiltinRoutine R, int N>
void WithArgs(ScriptValue& result, CInstance* self, CInstance* other, int argc, Args a) {
  // With too few arguments the result stays untouched. N has to equal the count in the same table
  // row, since the routine reads that many arguments without looking again. audio_play_sound is
  // registered without this wrapper because it hands argc to its own check and must answer -1.
  if (argc >= N) R(result, self, other, argc, a);
}

// The registration order is the function ids' order: part of the game-data contract.
QV_REGISTRATION_TABLE constexpr BuiltinEntry kSoundFunctions[] = {
    {"sound_play", WithArgs<F_SoundPlay, 1>, 1},
    {"sound_loop", WithArgs<F_SoundLoop, 1>, 1},
    {"sound_stop", WithArgs<F_SoundStop, 1>, 1},
    {"sound_stop_all", WithArgs<F_SoundStopAll, 0>, 0},
    {"sound_isplaying", WithArgs<F_SoundIsplaying, 1>, 1},
    {"sound_volume", WithArgs<F_SoundVolume, 2>, 2},
    {"sound_fade", WithArgs<F_SoundFade, 3>, 3},
    {"sound_pan", WithArgs<F_SoundPrepareOnly, 2>, 2},
    {"sound_background_tempo", WithArgs<F_SoundNothing, 1>, 1},
    {"sound_global_volume", WithArgs<F_SoundGlobalVolume, 1>, 1},
    {"sound_set_search_directory", WithArgs<F_SoundNothing, 1>, 1},
    {"sound_effect_set", WithArgs<F_SoundPrepareOnly, 2>, 2},
    {"sound_effect_chorus", WithArgs<F_SoundPrepareOnly, 8>, 8},
    {"sound_effect_compressor", WithArgs<F_SoundPrepareOnly, 7>, 7},
    {"sound_effect_echo", WithArgs<F_SoundPrepareOnly, 6>, 6},
    {"sound_effect_flanger", WithArgs<F_SoundPrepareOnly, 8>, 8},
    {"sound_effect_gargle", WithArgs<F_SoundPrepareOnly, 3>, 3},
    {"sound_effect_equalizer", WithArgs<F_SoundPrepareOnly, 4>, 4},
    {"sound_effect_reverb", WithArgs<F_SoundPrepareOnly, 5>, 5},
    {"sound_3d_set_sound_position", WithArgs<F_SoundPrepareOnly, 4>, 4},
    {"sound_3d_set_sound_velocity", WithArgs<F_Sound3DUnguarded, 4>, 4},
    {"sound_3d_set_sound_distance", WithArgs<F_Sound3DUnguarded, 3>, 3},
    {"sound_3d_set_sound_cone", WithArgs<F_Sound3DUnguarded, 7>, 7},
    {"cd_init", WithArgs<F_CdInit, 0>, 0},
    {"cd_present", WithArgs<F_CdPresent, 0>, 0},
    {"cd_number", WithArgs<F_CdNumber, 0>, 0},
    {"cd_playing", WithArgs<F_CdPlaying, 0>, 0},
    {"cd_paused", WithArgs<F_CdPaused, 0>, 0},
    {"cd_track", WithArgs<F_CdTrack, 0>, 0},
    {"cd_length", WithArgs<F_CdLength, 0>, 0},
    {"cd_track_length", WithArgs<F_CdTrackLength, 1>, 1},
    {"cd_position", WithArgs<F_CdPosition, 0>, 0},
    {"cd_track_position", WithArgs<F_CdTrackPosition, 0>, 0},
    {"cd_play", WithArgs<F_CdPlay, 2>, 2},
    {"cd_stop", WithArgs<F_CdStop, 0>, 0},
    {"cd_pause", WithArgs<F_CdPause, 0>, 0},
    {"cd_resume", WithArgs<F_CdResume, 0>, 0},
    {"cd_set_position", WithArgs<F_CdSetPosition, 1>, 1},
    {"cd_set_track_position", WithArgs<F_CdSetTrackPosition, 1>, 1},
    {"cd_open_door", WithArgs<F_CdOpenDoor, 0>, 0},
    {"cd_close_door", WithArgs<F_CdCloseDoor, 0>, 0},
    {"MCI_command", WithArgs<F_MCICommand, 1>, 1},
    {"audio_listener_position", WithArgs<F_AudioListenerPosition, 3>, 3},
    {"audio_listener_velocity", WithArgs<F_AudioListenerVelocity, 3>, 3},
    {"audio_listener_orientation", WithArgs<F_AudioListenerOrientation, 6>, 6},
    {"audio_emitter_position", WithArgs<F_AudioEmitterPosition, 4>, 4},
    {"audio_emitter_velocity", WithArgs<F_AudioEmitterVelocity, 4>, 4},
    {"audio_system", WithArgs<F_AudioSystem, 0>, 0},
    {"audio_emitter_create", WithArgs<F_AudioEmitterCreate, 0>, 0},
    {"audio_emitter_free", WithArgs<F_AudioEmitterFree, 1>, 1},
    {"audio_play_sound", F_AudioPlaySound, 3},
    {"audio_play_sound_on", WithArgs<F_AudioPlaySoundOn, 4>, 4},
    {"audio_play_sound_at", WithArgs<F_AudioPlaySoundAt, 9>, 9},
    {"audio_falloff_set_model", WithArgs<F_AudioFalloffSetModel, 1>, 1},
    {"audio_stop_sound", WithArgs<F_AudioStopSound, 1>, 1},
    {"audio_pause_sound", WithArgs<F_AudioPauseSound, 1>, 1},
    {"audio_resume_sound", WithArgs<F_AudioResumeSound, 1>, 1},
    {"audio_pause_all", WithArgs<F_AudioPauseAll, 0>, 0},
    {"audio_resume_all", WithArgs<F_AudioResumeAll, 0>, 0},
    {"audio_is_playing", WithArgs<F_AudioIsPlaying, 1>, 1},
    {"audio_is_paused", WithArgs<F_AudioIsPaused, 1>, 1},
    {"audio_exists", WithArgs<F_AudioExists, 1>, 1},
    {"audio_master_gain", WithArgs<F_AudioMasterGain, 1>, 1},
    {"audio_emitter_exists", WithArgs<F_AudioEmitterExists, 1>, 1},
    {"audio_get_type", WithArgs<F_AudioGetType, 1>, 1},
    {"audio_emitter_gain", WithArgs<F_AudioEmitterGain, 2>, 2},
    {"audio_emitter_pitch", WithArgs<F_AudioEmitterPitch, 2>, 2},
    {"audio_emitter_falloff", WithArgs<F_AudioEmitterFalloff, 4>, 4},
    {"audio_channel_num", WithArgs<F_AudioChannelNum, 1>, 1},
    {"audio_play_music", WithArgs<F_AudioPlayMusic, 2>, 2},
    {"audio_stop_music", WithArgs<F_AudioStopMusic, 0>, 0},
    {"audio_pause_music", WithArgs<F_AudioPauseMusic, 0>, 0},
    {"audio_resume_music", WithArgs<F_AudioResumeMusic, 0>, 0},
    {"audio_music_is_playing", WithArgs<F_AudioMusicIsPlaying, 0>, 0},
    {"audio_music_gain", WithArgs<F_AudioMusicGain, 2>, 2},
    {"audio_sound_gain", WithArgs<F_AudioSoundGain, 3>, 3},
    {"audio_sound_pitch", WithArgs<F_AudioSoundPitch, 2>, 2},
    {"audio_stop_all", WithArgs<F_AudioStopAll, 0>, 0},
    {"audio_sound_length", WithArgs<F_AudioSoundLength, 1>, 1},
};
// Catches a row added or lost by accident. It cannot see two rows changing places, which would
// shift the function ids just as badly.
static_assert(sizeof kSoundFunctions / sizeof kSoundFunctions[0] == 79);

}  // namespace

// Registers the whole table in one call, keeping its order; the ids depend on that order and on
// when this runs among the other families.
void InitSoundFunctions() {
  Builtin_RegisterAll(kSoundFunctions);
}
