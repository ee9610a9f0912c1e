#pragma once
// The strip of category chips above the products, paged by its arrows where the chips overflow.
// The chips themselves are the till's to make and label.

#include "ui/paged_strip.h"

namespace till {

class CategoryStrip : public ui::PagedStrip {
    Q_OBJECT
public:
    explicit CategoryStrip(QWidget* parent = nullptr);
};

}  // namespace till
