// A node of an object's instance list. An instance sits in its own object's list through the
// node it carries (CInstance::object_node) and in the family lists of the object and every
// ancestor through nodes of their own.
#pragma once

class CInstance;

// `next` and `instance` first: a walk over a list reads only those two.
struct ObjectInstanceNode {
  ObjectInstanceNode* next = nullptr;
  CInstance* instance = nullptr;
  ObjectInstanceNode* prev = nullptr;
};
