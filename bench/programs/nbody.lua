local n = 5
local seed = 11
local px, py, pz, vx, vy, vz, mass = {}, {}, {}, {}, {}, {}, {}
local function rnd(m) seed = (seed * 16807) % 2147483647; return seed % m end
for i = 0, n - 1 do
  px[i] = (rnd(2001) - 1000) / 100
  py[i] = (rnd(2001) - 1000) / 100
  pz[i] = (rnd(2001) - 1000) / 100
  vx[i] = (rnd(201) - 100) / 1000
  vy[i] = (rnd(201) - 100) / 1000
  vz[i] = (rnd(201) - 100) / 1000
  mass[i] = (i + 1) / 4
end
local dt = 1 / 100
local sqrt = math.sqrt
for k = 0, 99999 do
  for i = 0, n - 1 do
    for j = i + 1, n - 1 do
      local dx, dy, dz = px[i] - px[j], py[i] - py[j], pz[i] - pz[j]
      local d2 = dx * dx + dy * dy + dz * dz + 1
      local mag = dt / (d2 * sqrt(d2))
      vx[i] = vx[i] - dx * mass[j] * mag; vy[i] = vy[i] - dy * mass[j] * mag; vz[i] = vz[i] - dz * mass[j] * mag
      vx[j] = vx[j] + dx * mass[i] * mag; vy[j] = vy[j] + dy * mass[i] * mag; vz[j] = vz[j] + dz * mass[i] * mag
    end
  end
  for i = 0, n - 1 do
    px[i] = px[i] + dt * vx[i]; py[i] = py[i] + dt * vy[i]; pz[i] = pz[i] + dt * vz[i]
  end
end
local e = 0
for i = 0, n - 1 do
  e = e + mass[i] * (vx[i] * vx[i] + vy[i] * vy[i] + vz[i] * vz[i]) / 2
  for j = i + 1, n - 1 do
    local dx, dy, dz = px[i] - px[j], py[i] - py[j], pz[i] - pz[j]
    e = e - mass[i] * mass[j] / sqrt(dx * dx + dy * dy + dz * dz + 1)
  end
end
print(string.format("%.17g", e))
