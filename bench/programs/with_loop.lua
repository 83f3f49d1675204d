local list = {}
for k = 0, 199 do list[#list + 1] = {v = k} end
local total = 0
for r = 0, 24999 do
  for n = #list, 1, -1 do
    local inst = list[n]
    inst.v = (inst.v * 3 + 1) % 1000
    total = total + inst.v
  end
end
print(string.format("%.17g", total))
