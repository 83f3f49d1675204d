-- Clears the window to a blue every frame: the first presented frame is the first blue one.
function love.draw()
  love.graphics.clear(0.25, 0.5, 0.75)
end
