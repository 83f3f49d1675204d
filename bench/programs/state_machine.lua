local actors = {}
for i = 0, 199 do
  local o = {state = i % 4, timer = 1 + i % 7, energy = 30 + i % 40, ax = {}}
  for k = 0, 7 do o.ax[k] = (k * i) % 13 end
  actors[#actors + 1] = o
end

local function ax_get(o, k) return o.ax[k] end
local function ax_add(o, k, v) o.ax[k] = o.ax[k] + v end
local function ax_sum(o)
  local s = 0
  for k = 0, 7 do s = s + o.ax[k] end
  return s
end

local function act(o, f)
  o.timer = o.timer - 1
  local state = o.state
  if state == 0 then
    if o.timer <= 0 then o.state = 1; o.timer = 5 + f % 7 end
  elseif state == 1 then
    o.ax[o.timer % 8] = ax_get(o, o.timer % 8) + 1
    o.energy = o.energy - 1
    if o.energy < 10 then o.state = 2
    elseif o.timer <= 0 then o.state = 3; o.timer = 4 end
  elseif state == 2 then
    o.energy = o.energy + 3
    if o.energy >= 60 then o.state = 0; o.timer = 3 end
  elseif state == 3 then
    ax_add(o, o.timer % 8, o.state + o.energy % 5)
    if o.timer <= 0 then o.state = 0; o.timer = 2 + o.energy % 4 end
  else
    o.state = 0
  end
end

for f = 0, 19999 do
  for n = 1, #actors do act(actors[n], f) end
end
local s = 0
for n = 1, #actors do
  local o = actors[n]
  s = s + ax_sum(o) + o.state * 100000 + o.energy * 1000 + o.timer
end
print(string.format("%.17g", s))
