room_w, room_h = 640, 480
local list = {}
for k = 0, 299 do list[#list + 1] = {px = k * 2, py = k, vx = 1 + k % 4, vy = 3 - k % 7} end
local caller = {hits = 0}
for r = 0, 9999 do
  for n = #list, 1, -1 do
    local o = list[n]
    o.px = o.px + o.vx; o.py = o.py + o.vy
    if o.px < 0 or o.px > room_w then o.vx = -o.vx; caller.hits = caller.hits + 1 end
    if o.py < 0 or o.py > room_h then o.vy = -o.vy; caller.hits = caller.hits + 1 end
  end
end
local k = 0
for n = #list, 1, -1 do local o = list[n]; k = k + o.px + o.py end
print(string.format("%.17g", k + caller.hits * 100000))
