/*
 * Gives each caller a new connection of its own, prepared by UseSiteConnection.
 */
#include "questionnaire/ConnectionPool.h"

#include "data/SiteConnection.h"

std::unique_ptr<database::Connection> ConnectionPool::Acquire() {
    auto connection = std::make_unique<database::Connection>();
    UseSiteConnection(*connection);
    return connection;
}
