-- A binary heap, as a Lua program keeps a priority queue.
local heap, count = {}, 0
local function add(p)
  count = count + 1
  local k = count
  while k > 1 do
    local parent = k // 2
    if heap[parent] <= p then break end
    heap[k] = heap[parent]
    k = parent
  end
  heap[k] = p
end
local function delete_min()
  local top, last = heap[1], heap[count]
  heap[count] = nil
  count = count - 1
  local k = 1
  while true do
    local child = k * 2
    if child > count then break end
    if child < count and heap[child + 1] < heap[child] then child = child + 1 end
    if last <= heap[child] then break end
    heap[k] = heap[child]
    k = child
  end
  if count > 0 then heap[k] = last end
  return top
end
local seed = 9
for i = 0, 999 do
  seed = (seed * 16807) % 2147483647
  add(seed % 100000)
end
local s = 0
for i = 0, 99999 do
  s = s + delete_min()
  seed = (seed * 16807) % 2147483647
  add(seed % 100000)
end
print(string.format("%.17g", s))
