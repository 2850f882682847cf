// ReserveInPowersOfTwo: the capacity steps of long texts.
#include "support/text_capacity.h"

void ReserveInPowersOfTwo(std::string* text, size_t length)
{
    if (length <= text->capacity())
        return;
    size_t capacity = FirstTextCapacity;
    while (capacity < length)
        capacity *= 2;
    text->reserve(capacity);
}
