local self = {hp = 0, rate = 1.5, x = 0}
local a = {hp = 0, rate = 0.25}
local b = {hp = 0, count = 0}
for i = 0, 4999999 do
  self.hp = self.hp + self.rate
  if self.hp > 100 then self.hp = self.hp - 100; self.x = self.x + 1 end
  a.hp = a.hp + a.rate
  if a.hp > self.hp then b.count = b.count + 1; a.hp = 0 end
  b.hp = b.hp * 0.5 + self.hp
end
local s = self.hp + self.x * 1000 + a.hp + b.hp + b.count
print(string.format("%.17g", s))
