/*
 * Builds the order in which nothing changes (for 3 pages: sources 0, 1, 2, each unturned) and
 * compares other orders with it.
 */
#include "client/document/page_order.h"

namespace norvane::client::document {

PageOrder unchangedOrder(int count) {
    PageOrder order;
    for (int page = 0; page < count; ++page) {
        order.push_back({page, 0});
    }
    return order;
}

bool isUnchanged(const PageOrder& order, int count) {
    return order == unchangedOrder(count);
}

}  // namespace norvane::client::document
