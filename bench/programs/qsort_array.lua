local n = 30000
local a = {}
local seed = 5
local s, bad = 0, 0
for r = 0, 11 do
  for i = 0, n - 1 do
    seed = (seed * 16807) % 2147483647
    a[i] = seed % 1000000
  end
  local stack, top = {[0] = 0, n - 1}, 2
  while top > 0 do
    top = top - 2
    local lo, hi = stack[top], stack[top + 1]
    while lo < hi do
      local p = a[(lo + hi) // 2]
      local i, j = lo, hi
      while i <= j do
        while a[i] < p do i = i + 1 end
        while a[j] > p do j = j - 1 end
        if i <= j then a[i], a[j] = a[j], a[i]; i = i + 1; j = j - 1 end
      end
      if j - lo < hi - i then stack[top] = i; stack[top + 1] = hi; hi = j
      else stack[top] = lo; stack[top + 1] = j; lo = i end
      top = top + 2
    end
  end
  for i = 1, n - 1 do if a[i - 1] > a[i] then bad = bad + 1 end end
  for i = 0, n - 1, 97 do s = s + a[i] end
end
print(string.format("%.17g", s + bad * 1000000000000))
