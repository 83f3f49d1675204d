local function h_clamp(v, lo, hi)
  if v < lo then return lo end
  if v > hi then return hi end
  return v
end
local function h_wrap(v, lo, hi)
  local span = hi - lo
  return lo + math.fmod(v - lo, span)
end
local function h_mix(a, b, t) return a + (b - a) * t end
local function h_dist2(x1, y1, x2, y2)
  local dx, dy = x2 - x1, y2 - y1
  return dx * dx + dy * dy
end
local function h_approach(v, target, step)
  if v < target then return math.min(v + step, target) end
  return math.max(v - step, target)
end
local s, v = 0, 0
for i = 0, 999999 do
  v = h_approach(v, i % 50, 3)
  s = s + h_clamp(i % 100, 10, 90)
  s = s + h_wrap(i + v, 0, 37)
  s = s + h_mix(v, i % 20, 1 / 4)
  s = s + h_dist2(i % 7, v, 3, i % 11)
end
print(string.format("%.17g", s))
