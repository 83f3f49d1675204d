// Moving an instance directly: snapping, moving towards a point, into contact with or out of
// other instances, bouncing, wrapping and random placement. Every move goes through SetPosition
// and every speed change through the coupled setters; "free" means no solid instance met
// (Instance_PlaceFree), or no instance at all when `all` is set (Instance_PlaceEmpty).
#pragma once

class CInstance;

void Motion_Snap(CInstance* inst, float hsnap, float vsnap);
void Motion_TowardsPoint(CInstance* inst, float x, float y, float sp);
// Unit steps along dir until the next place is not free (at most maxdist, 1000 when maxdist <= 0);
// nothing from a place that is not free already.
void Motion_Contact(CInstance* inst, float dir, float maxdist, bool all);
// Unit steps along dir while the place is not free; whether the final place is free.
bool Motion_Outside(CInstance* inst, float dir, float maxdist, bool all);
void Motion_Bounce(CInstance* inst, bool advanced, bool all);
// The wrap action: by the sprite's scaled size, in the direction of motion.
void Motion_Wrap(CInstance* inst, bool horizontal, bool vertical);
// move_wrap: by a margin, whatever the motion.
void Motion_WrapMargin(CInstance* inst, bool horizontal, bool vertical, float margin);
// A free place (solid only) on the snap grid inside the room; unmoved after 100 failed tries.
void Motion_Random(CInstance* inst, float hsnap, float vsnap);
