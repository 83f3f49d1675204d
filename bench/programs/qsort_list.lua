local function quicksort(l, lo, hi)
  while lo < hi do
    local p = l[(lo + hi) // 2]
    local i, j = lo, hi
    while i <= j do
      while l[i] < p do i = i + 1 end
      while l[j] > p do j = j - 1 end
      if i <= j then
        l[i], l[j] = l[j], l[i]
        i = i + 1; j = j - 1
      end
    end
    if j - lo < hi - i then quicksort(l, lo, j); lo = i
    else quicksort(l, i, hi); hi = j end
  end
end
local n = 200000
local seed = 3
local s, bad = 0, 0
for r = 0, 1 do
  local l = {}
  for i = 0, n - 1 do
    seed = (seed * 16807) % 2147483647
    l[i] = seed % 1000000
  end
  quicksort(l, 0, n - 1)
  for i = 1, n - 1 do if l[i - 1] > l[i] then bad = bad + 1 end end
  for i = 0, n - 1, 997 do s = s + l[i] end
end
print(string.format("%.17g", s + bad * 1000000000000))
