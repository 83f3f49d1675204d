// The game's sounds, synthesised: weapon swings (filtered noise swept through a band), screams
// (a voiced source through vowel formants) and three music loops (a small sequencer of pad,
// bass, bell and drum voices whose tails wrap round, so each loop joins without a click).
//
// Everything runs on a seeded generator and plain arithmetic: the same sources give the same
// samples.
#include "art_common.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

namespace th_assets::art {

namespace {

// Samples per second. Every length in seconds and every filter angle below is worked out from it,
// so changing it keeps pitch and timing but alters the samples.
constexpr int kRate = 22050;

// A 32-bit xorshift generator. The shifts turn a zero state into zero for good, so the 1 added to
// the scaled seed lets seed 0 start from 1.
class Rng {
 public:
  explicit Rng(uint32_t seed) : s_(seed * 2654435761U + 1) {}
  double Uniform() {  // [0, 1)
    s_ ^= s_ << 13;
    s_ ^= s_ >> 17;
    s_ ^= s_ << 5;
    return s_ / 4294967296.0;
  }
  double Signed() { return Uniform() * 2 - 1; }

 private:
  uint32_t s_;
};

// A biquad of the usual cookbook forms.
struct Biquad {
  // The defaults pass the input through unchanged. The shape setters write only the coefficients
  // and leave the memory z1 and z2 alone, so a filter can be retuned while it runs.
  double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
  // Gain is 1 at f and falls off on both sides; a higher q makes the band narrower.
  void BandPass(double f, double q) {
    // The clamp keeps the frequency between 20 and 9922.5 Hz, below half the sample rate. The sine
    // then stays positive, and with a positive q so does al, which keeps a0 above 1 for the
    // divisions.
    double w = 2 * M_PI * std::clamp(f, 20.0, kRate * 0.45) / kRate, al = std::sin(w) / (2 * q), c = std::cos(w);
    double a0 = 1 + al;
    b0 = al / a0;
    b1 = 0;
    b2 = -al / a0;
    a1 = -2 * c / a0;
    a2 = (1 - al) / a0;
  }
  // Gain is 1 for a constant input, so slow movement passes at its own level.
  void LowPass(double f, double q) {
    double w = 2 * M_PI * std::clamp(f, 20.0, kRate * 0.45) / kRate, al = std::sin(w) / (2 * q), c = std::cos(w);
    double a0 = 1 + al;
    b0 = (1 - c) / 2 / a0;
    b1 = (1 - c) / a0;
    b2 = b0;
    a1 = -2 * c / a0;
    a2 = (1 - al) / a0;
  }
  // Gain is 0 for a constant input and reaches 1 at half the sample rate.
  void HighPass(double f, double q) {
    double w = 2 * M_PI * std::clamp(f, 20.0, kRate * 0.45) / kRate, al = std::sin(w) / (2 * q), c = std::cos(w);
    double a0 = 1 + al;
    b0 = (1 + c) / 2 / a0;
    b1 = -(1 + c) / a0;
    b2 = b0;
    a1 = -2 * c / a0;
    a2 = (1 - al) / a0;
  }
  // The order matters: y needs the old z1, and z1 needs the old z2, so z2 is updated last.
  double Run(double x) {  // transposed direct form II
    double y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

// Scales to a peak of 85 % of full scale, so nothing clips, and stores 16-bit samples.
void Finish(const std::vector<double>& x, Pcm& out) {
  // The tiny floor avoids a division by zero: silence stays silent, and an empty input gives an
  // empty sample list.
  double peak = 1e-9;
  for (double v : x) peak = std::max(peak, std::abs(v));
  double g = 0.85 * 32767.0 / peak;
  out.sampleRate = kRate;
  out.channels = 1;
  out.samples.resize(x.size());
  for (size_t i = 0; i < x.size(); ++i) out.samples[i] = static_cast<int16_t>(std::lround(x[i] * g));
}

// Short fades at both ends of a one-shot sound, so it starts and stops without a click.
void EdgeFades(std::vector<double>& x, double seconds) {
  // Taking at most half the length keeps the two fades from overlapping. For 0.004 s this is 88
  // samples, and the very first and last samples are multiplied by 0.
  size_t n = std::min(x.size() / 2, static_cast<size_t>(seconds * kRate));
  for (size_t i = 0; i < n; ++i) {
    double g = double(i) / n;
    x[i] *= g;
    x[x.size() - 1 - i] *= g;
  }
}

// Note 69 is 440 Hz and 12 steps double the frequency, so note 57 gives 220 Hz and note 45 gives
// 110 Hz.
double MidiHz(double m) { return 440.0 * std::pow(2.0, (m - 69) / 12.0); }

// --- swings --------------------------------------------------------------------------------------

struct Swing {
  // The three f values are in Hz. peakAt is the fraction of the length at which both pitch and
  // loudness peak; it must lie strictly between 0 and 1, because SynthSwing divides by it and by 1
  // - peakAt.
  double seconds, fStart, fPeak, fEnd, q, peakAt;
  uint32_t seed;
  double ring;  // a faint metallic ring of the blade, in Hz (0: none)
};

// One noise stream feeds two filters: a band whose centre sweeps up and back down, and a fixed low
// pass that adds weight at a quarter of the level.
void SynthSwing(const Swing& s, Pcm& out) {
  const size_t n = static_cast<size_t>(s.seconds * kRate);
  std::vector<double> x(n);
  Rng rng(s.seed);
  Biquad band, body;
  body.LowPass(900, 0.7);
  for (size_t i = 0; i < n; ++i) {
    double t = double(i) / n;
    // For SynthAxe1 the centre climbs from 500 to 2600 Hz over the first 45 % and then drops
    // towards 700; halfway up the climb, at t = 0.225, it is 1550 Hz.
    double f = t < s.peakAt ? s.fStart + (s.fPeak - s.fStart) * (t / s.peakAt)
                            : s.fPeak + (s.fEnd - s.fPeak) * ((t - s.peakAt) / (1 - s.peakAt));
    // Retuned for each sample; the filter's memory carries over, so the sweep is smooth.
    band.BandPass(f, s.q);
    // Both branches meet at 1 at peakAt, so the loudness has no jump there. Halfway up the climb
    // it is 0.25.
    double env = t < s.peakAt ? std::pow(t / s.peakAt, 2.0) : std::pow(1 - (t - s.peakAt) / (1 - s.peakAt), 1.6);
    double noise = rng.Signed();
    double v = band.Run(noise) * env + body.Run(noise) * env * 0.25;
    // The squared envelope gathers the ring around the peak of the swing.
    if (s.ring > 0) v += 0.05 * std::sin(2 * M_PI * s.ring * i / kRate) * env * env;
    x[i] = v;
  }
  // The fades come before Finish so that the peak is measured on the samples that are really
  // stored.
  EdgeFades(x, 0.004);
  Finish(x, out);
}

// --- screams -------------------------------------------------------------------------------------

struct Scream {
  double seconds;
  // The pitch goes from start to peak in the first 12 % of the scream and sinks to the end value
  // over the rest.
  double pitchStart, pitchPeak, pitchEnd;  // Hz
  double f1, f2, f3;                       // vowel formants
  double rough;                            // how much the pitch wavers
  uint32_t seed;
};

// A buzzing source at a moving pitch runs through three band passes side by side, one per formant;
// their sum is driven into soft clipping, and high-passed noise adds breath.
void SynthScream(const Scream& s, Pcm& out) {
  const size_t n = static_cast<size_t>(s.seconds * kRate);
  std::vector<double> x(n);
  Rng rng(s.seed);
  Biquad fa, fb, fc, breath;
  fa.BandPass(s.f1, 6);
  fb.BandPass(s.f2, 8);
  fc.BandPass(s.f3, 10);
  breath.HighPass(1800, 0.7);
  double phase = 0, wobble = 0;
  for (size_t i = 0; i < n; ++i) {
    // t is in seconds, for the vibrato rate; u is the fraction done, for shapes that stretch with
    // the length.
    double t = double(i) / kRate, u = double(i) / n;
    // The square root rises fastest at first: SynthScream1 starts at 420 Hz, is already at 620 by
    // u = 0.03 and reaches 820 at u = 0.12, where both branches agree.
    double pitch = u < 0.12 ? s.pitchStart + (s.pitchPeak - s.pitchStart) * std::sqrt(u / 0.12)
                            : s.pitchPeak + (s.pitchEnd - s.pitchPeak) * std::pow((u - 0.12) / 0.88, 1.5);
    // A one-pole smoother with a time constant of about 500 samples, or 23 ms. It stays within
    // plus or minus 0.5, so even a rough of 1.4 leaves the pitch positive.
    wobble += (rng.Signed() * 0.5 - wobble) * 0.002;  // slow random drift
    pitch *= 1 + 0.035 * std::sin(2 * M_PI * 6.3 * t) + s.rough * wobble;
    // Adding up phase step by step keeps the wave continuous while the pitch changes; computing it
    // from pitch times t would make it jump.
    phase += pitch / kRate;
    phase -= std::floor(phase);
    // A sawtooth with its edge smoothed (PolyBLEP), rich in the harmonics the formants need.
    double dt = pitch / kRate, saw = 2 * phase - 1;
    // The raw wave drops from 1 to -1 where the phase wraps. Within one step of the wrap the
    // correction bends both sides towards 0, where they meet.
    if (phase < dt) {
      double p = phase / dt;
      saw -= p + p - p * p - 1;
    } else if (phase > 1 - dt) {
      double p = (phase - 1) / dt;
      saw -= p * p + p + p + 1;
    }
    double voice = fa.Run(saw) * 1.0 + fb.Run(saw) * 0.7 + fc.Run(saw) * 0.35;
    // Soft clipping holds the voice within plus or minus 1 and adds harmonics, which makes it
    // harsher.
    voice = std::tanh(voice * 2.5);
    double air = breath.Run(rng.Signed()) * 0.12;
    // Rises over the first 4 %, holds, then falls over the last quarter.
    double env = std::min(1.0, u / 0.04) * (u > 0.75 ? std::pow((1 - u) / 0.25, 1.3) : 1.0);
    x[i] = (voice + air) * env;
  }
  EdgeFades(x, 0.005);
  Finish(x, out);
}

// --- music ---------------------------------------------------------------------------------------

struct Note {
  double beat;    // start, in beats from the loop's start
  // The Kick and Hat voices ignore the pitch, so their notes carry 0 here; they ignore the length
  // too.
  double midi;
  double beats;   // length
  double velocity;
};

enum class Voice { Pad, Bass, Bell, Kick, Hat, Pluck };

struct Part {
  Voice voice;
  std::vector<Note> notes;
  // Multiplied by each note's velocity. Finish rescales the whole mix, so only the ratio between
  // the parts' gains is heard.
  double gain;
};

// Renders one voice's note into `mix` from sample `at` on; samples past the end wrap round to the
// start, so the loop is seamless.
void RenderNote(std::vector<double>& mix, size_t at, const Note& n, Voice v, double bpm, double gain, Rng& rng) {
  const double secPerBeat = 60.0 / bpm;
  const double hold = n.beats * secPerBeat;
  double release = 0.05;
  switch (v) {
    case Voice::Pad: release = 0.8; break;
    case Voice::Bass: release = 0.12; break;
    case Voice::Bell: release = 1.6; break;
    case Voice::Kick: release = 0.0; break;
    case Voice::Hat: release = 0.0; break;
    case Voice::Pluck: release = 0.5; break;
  }
  // Drums have a fixed length; the others sound for their hold plus a tail. A one-beat bell at 100
  // bpm holds 0.6 s and lasts 2.2 s in all.
  const double total = v == Voice::Kick ? 0.35 : v == Voice::Hat ? 0.06 : hold + release;
  const size_t len = static_cast<size_t>(total * kRate);
  const double f = MidiHz(n.midi);
  Biquad lp;
  if (v == Voice::Pad) lp.LowPass(f * 3.0, 0.8);
  if (v == Voice::Hat) lp.HighPass(6000, 0.8);
  // Running phases in cycles. The pad's three oscillators start a third apart so they do not begin
  // in step; other voices use at most the first.
  double ph[3] = {0, 0.33, 0.67};
  for (size_t i = 0; i < len; ++i) {
    const double t = double(i) / kRate;
    double s = 0, env = 1;
    switch (v) {
      case Voice::Pad: {
        env = std::min(1.0, t / 0.35) * (t > hold ? std::exp(-(t - hold) / 0.25) : 1.0);
        // Slightly lower, exact and slightly higher: the copies drift against each other and give
        // a slow shimmer.
        const double det[3] = {0.996, 1.0, 1.005};
        for (int k = 0; k < 3; ++k) {
          ph[k] += f * det[k] / kRate;
          ph[k] -= std::floor(ph[k]);
          s += (2 * ph[k] - 1) / 3;
        }
        s = lp.Run(s);
        break;
      }
      case Voice::Bass: {
        env = std::min(1.0, t / 0.01) * std::exp(-t / 0.6) * (t > hold ? std::exp(-(t - hold) / 0.03) : 1.0);
        ph[0] += f / kRate;
        ph[0] -= std::floor(ph[0]);
        // A triangle from the phase: -1 at 0, 1 at 0.5 and back.
        double tri = 1 - 4 * std::abs(ph[0] - 0.5);
        s = std::tanh(1.6 * (tri + 0.3 * std::sin(2 * M_PI * ph[0] * 2)));
        break;
      }
      case Voice::Bell: {
        env = std::min(1.0, t / 0.004) * std::exp(-t / 0.7);
        // Phase modulation at 3.5 times the note gives overtones off the harmonic series. Its
        // depth dies away quickly, so the strike is bright and the tail nearly pure.
        double mod = std::sin(2 * M_PI * f * 3.5 * t) * 2.2 * std::exp(-t / 0.25);
        s = std::sin(2 * M_PI * f * t + mod) * 0.8 + std::sin(2 * M_PI * f * 2 * t) * 0.15 * std::exp(-t / 0.3);
        break;
      }
      case Voice::Pluck: {
        env = std::min(1.0, t / 0.003) * std::exp(-t / 0.22);
        ph[0] += f / kRate;
        ph[0] -= std::floor(ph[0]);
        s = std::sin(2 * M_PI * ph[0]) + 0.3 * std::sin(4 * M_PI * ph[0]) * std::exp(-t / 0.08);
        break;
      }
      case Voice::Kick: {
        // The pitch drops from 138 Hz towards 48, which gives the thump.
        double fk = 48 + 90 * std::exp(-t / 0.04);
        ph[0] += fk / kRate;
        s = std::sin(2 * M_PI * ph[0]);
        env = std::min(1.0, t / 0.002) * std::exp(-t / 0.12);
        break;
      }
      case Voice::Hat: {
        // Hats draw from the generator shared by the whole loop, so adding or reordering hat notes
        // changes the noise of those that follow.
        s = lp.Run(rng.Signed());
        env = std::exp(-t / 0.015);
        break;
      }
    }
    // Adds to what is there, so notes overlap freely. The remainder handles a tail of any length,
    // but mix must not be empty.
    mix[(at + i) % mix.size()] += s * env * n.velocity * gain;
  }
}

// Sums all notes into a buffer of exactly one loop, adds the echo and scales the result. 24 beats
// at 100 bpm make 14.4 s, or 317520 samples.
void SynthLoop(double bpm, double beats, const std::vector<Part>& parts, uint32_t seed, Pcm& out) {
  const size_t n = static_cast<size_t>(std::lround(beats * 60.0 / bpm * kRate));
  std::vector<double> mix(n, 0.0);
  Rng rng(seed);
  for (const Part& p : parts)
    for (const Note& note : p.notes) {
      // The remainder brings a start at or past the loop's end back to its beginning.
      size_t at = static_cast<size_t>(std::lround(note.beat * 60.0 / bpm * kRate)) % n;
      RenderNote(mix, at, note, p.voice, bpm, p.gain, rng);
    }
  // A gentle echo, also wrapping round.
  const size_t delay = static_cast<size_t>(0.75 * 60.0 / bpm * kRate);
  std::vector<double> wet(n, 0.0);
  // Each echo feeds the next at 0.3. Assigning rather than adding means a later pass does not
  // double the echo; it only brings in what wrapped past the end in the pass before.
  for (int pass = 0; pass < 3; ++pass)
    for (size_t i = 0; i < n; ++i) wet[(i + delay) % n] = (mix[i] + wet[i]) * 0.3;
  for (size_t i = 0; i < n; ++i) mix[i] += wet[i] * 0.6;
  // There are no edge fades here, since they would cut a dip into the join.
  Finish(mix, out);
}

// Chords as MIDI roots with minor or major triads, one per `beatsEach`.
std::vector<Note> PadChords(const std::vector<std::pair<int, bool>>& chords, double beatsEach, double vel) {
  std::vector<Note> out;
  for (size_t i = 0; i < chords.size(); ++i) {
    int root = chords[i].first;
    int third = chords[i].second ? 4 : 3;
    // Root, third, fifth and octave: {57, false} gives 57, 60, 64 and 69. Each chord is held for
    // 95 % of its slot, and the pad's release carries it into the next.
    for (int iv : {0, third, 7, 12})
      out.push_back({i * beatsEach, double(root + iv), beatsEach * 0.95, vel});
  }
  return out;
}

}  // namespace

// Swings of the knife and the axe: five takes that differ in length, pitch and sweep.
void SynthAxe1(Pcm& out) { SynthSwing({0.32, 500, 2600, 700, 2.2, 0.45, 101, 0}, out); }
void SynthAxe2(Pcm& out) { SynthSwing({0.38, 400, 2000, 500, 2.6, 0.5, 102, 0}, out); }
void SynthAxe3(Pcm& out) { SynthSwing({0.26, 700, 3200, 900, 1.8, 0.4, 103, 0}, out); }
// The last value gives this take and the next a blade ring.
void SynthAxe4(Pcm& out) { SynthSwing({0.42, 350, 1700, 450, 3.0, 0.55, 104, 2350}, out); }
void SynthAxe5(Pcm& out) { SynthSwing({0.30, 600, 2800, 600, 2.4, 0.35, 105, 3100}, out); }

void SynthScream1(Pcm& out) { SynthScream({1.15, 420, 820, 520, 820, 1200, 2700, 1.0, 201}, out); }
void SynthScream2(Pcm& out) { SynthScream({0.95, 520, 980, 700, 700, 1750, 2500, 1.4, 202}, out); }
void SynthScream3(Pcm& out) { SynthScream({1.35, 300, 640, 380, 900, 1350, 2900, 0.8, 203}, out); }

// A music-box waltz in A minor (3/4).
void SynthMusic1(Pcm& out) {
  const double bpm = 100;
  std::vector<Part> parts;
  parts.push_back({Voice::Pad, PadChords({{57, false}, {53, true}, {50, false}, {52, true},
                                          {57, false}, {53, true}, {52, true}, {57, false}},
                                         3, 0.35), 0.5});
  std::vector<Note> bass;
  // One root per bar, an octave below the pad's chord; the two lists must change together.
  const int roots[8] = {45, 41, 38, 40, 45, 41, 40, 45};
  for (int bar = 0; bar < 8; ++bar) bass.push_back({bar * 3.0, double(roots[bar]), 1.0, 0.9});
  parts.push_back({Voice::Bass, bass, 0.7});
  std::vector<Note> bell;
  // Start beat, MIDI note and length in beats. The last note starts at 21 and ends with the loop
  // at 24.
  const double melody[][3] = {{0, 76, 1},  {1, 72, 1},  {2, 69, 1},  {3, 77, 2},  {5, 76, 1},
                              {6, 74, 1},  {7, 71, 1},  {8, 68, 1},  {9, 76, 2},  {11, 74, 1},
                              {12, 72, 1}, {13, 69, 1}, {14, 64, 1}, {15, 72, 2}, {17, 71, 1},
                              {18, 68, 1}, {19, 71, 1}, {20, 74, 1}, {21, 69, 3}};
  for (const auto& m : melody) bell.push_back({m[0], m[1], m[2], 0.8});
  parts.push_back({Voice::Bell, bell, 0.55});
  // 24 beats are the 8 bars of 3; a shorter length would fold the last bars over the first.
  SynthLoop(bpm, 24, parts, 301, out);
}

// The round's music: a driving D-minor ostinato with a bell line and drums (4/4).
void SynthMusic2(Pcm& out) {
  const double bpm = 112;
  std::vector<Part> parts;
  parts.push_back({Voice::Pad, PadChords({{50, false}, {46, true}, {43, false}, {45, true}}, 8, 0.3), 0.45});
  std::vector<Note> bass;
  const int roots[4] = {38, 34, 31, 33};
  // Steps above the root for eight half-beat notes: 12 is the octave and 7 the fifth. The pattern
  // runs twice under each 8-beat chord.
  const int pattern[8] = {0, 0, 12, 0, 7, 0, 12, 7};
  for (int c = 0; c < 4; ++c)
    for (int e = 0; e < 16; ++e)
      bass.push_back({c * 8 + e * 0.5, double(roots[c] + pattern[e % 8]), 0.4, e % 4 == 0 ? 1.0 : 0.7});
  parts.push_back({Voice::Bass, bass, 0.6});
  std::vector<Note> bell;
  const double melody[][2] = {{0, 74},   {1.5, 77}, {3, 76},   {4, 74},   {6, 69},  {8, 70},  {9.5, 74},
                              {11, 72},  {12, 70},  {14, 65},  {16, 67},  {17.5, 70}, {19, 69}, {20, 67},
                              {22, 62},  {24, 61},  {25.5, 64}, {27, 67}, {28, 69}, {29.5, 73}};
  for (const auto& m : melody) bell.push_back({m[0], m[1], 1.2, 0.7});
  parts.push_back({Voice::Bell, bell, 0.5});
  std::vector<Note> kick, hat;
  for (int b = 0; b < 32; ++b) {
    // In every 8 beats the kick falls on 0, 2, 4, 6 and 7, the last leading into the next group.
    if (b % 2 == 0 || b % 8 == 7) kick.push_back({double(b), 0, 0.25, 1.0});
    hat.push_back({b + 0.5, 0, 0.1, b % 4 == 3 ? 0.9 : 0.5});
  }
  parts.push_back({Voice::Kick, kick, 0.9});
  parts.push_back({Voice::Hat, hat, 0.25});
  SynthLoop(bpm, 32, parts, 302, out);
}

// A slow, uneasy loop: low pads, a heartbeat and sparse plucks in E minor.
void SynthMusic3(Pcm& out) {
  const double bpm = 72;
  std::vector<Part> parts;
  parts.push_back({Voice::Pad, PadChords({{40, false}, {48, true}, {45, false}, {47, true}}, 4, 0.4), 0.5});
  std::vector<Note> heart, pluck;
  for (int b = 0; b < 16; ++b) {
    heart.push_back({double(b), 0, 0.2, 1.0});
    // The second, softer beat of the heart, about 0.23 s after the first at this tempo.
    heart.push_back({b + 0.28, 0, 0.2, 0.6});
  }
  parts.push_back({Voice::Kick, heart, 0.7});
  const double notes[][2] = {{0.5, 64}, {2, 67}, {3.5, 71}, {5, 72}, {6.5, 71}, {8.5, 69},
                             {10, 72}, {11.5, 76}, {13, 75}, {14.5, 71}};
  for (const auto& m : notes) pluck.push_back({m[0], m[1], 1.0, 0.8});
  parts.push_back({Voice::Pluck, pluck, 0.5});
  SynthLoop(bpm, 16, parts, 303, out);
}

}  // namespace th_assets::art
