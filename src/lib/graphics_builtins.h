// The "Graphic.." family of built-ins, registered in its fixed order.
#pragma once

void InitGraphicsFunctions();
