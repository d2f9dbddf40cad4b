/*
 * Checks that a thread started after keepCancellationDeferred() stays at deferred cancellation
 * even when it asks for the asynchronous type.
 */
#include "server/sane/deferred_cancellation.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <thread>

namespace norvane::server {
namespace {

TEST(DeferredCancellationTest, ARequestForAsynchronousCancellationGivesDeferred) {
    keepCancellationDeferred();
    int typeAfterRequest = -1;
    std::thread([&typeAfterRequest] {
        int previous = 0;
        pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, &previous);
        // Called for the old type it hands back, which shows what the request above really set.
        pthread_setcanceltype(PTHREAD_CANCEL_DEFERRED, &typeAfterRequest);
    }).join();
    EXPECT_EQ(typeAfterRequest, PTHREAD_CANCEL_DEFERRED);
}

}  // namespace
}  // namespace norvane::server
