local w, h = 300, 300
local seed = 7
local wall, label = {}, {}
for x = 0, w - 1 do
  wall[x] = {}; label[x] = {}
  for y = 0, h - 1 do
    seed = (seed * 16807) % 2147483647
    wall[x][y] = (seed % 100) < 38
  end
end
local dx = {[0] = 1, -1, 0, 0}
local dy = {[0] = 0, 0, 1, -1}
local q, head, tail = {}, 0, 0
local regions, largest = 0, 0
for round = 0, 7 do
  for x = 0, w - 1 do local col = label[x]; for y = 0, h - 1 do col[y] = 0 end end
  for x = 0, w - 1 do
    for y = 0, h - 1 do
      if not wall[x][y] and label[x][y] == 0 then
        regions = regions + 1
        label[x][y] = regions
        local size = 0
        q[tail] = x * 1000 + y; tail = tail + 1
        while head ~= tail do
          local at = q[head]; q[head] = nil; head = head + 1
          local cx, cy = at // 1000, at % 1000
          size = size + 1
          for d = 0, 3 do
            local nx, ny = cx + dx[d], cy + dy[d]
            if nx >= 0 and ny >= 0 and nx < w and ny < h and not wall[nx][ny] and label[nx][ny] == 0 then
              label[nx][ny] = regions
              q[tail] = nx * 1000 + ny; tail = tail + 1
            end
          end
        end
        if size > largest then largest = size end
      end
    end
  end
end
print(string.format("%.17g", regions * 100000 + largest))
