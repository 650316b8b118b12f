/*
 * Keeps one process-wide study stack, built on the first instance() call; shutDown() deletes it
 * and clears the pointer, so a later instance() builds a fresh one. Building it imports two
 * subject files and their pictures into the stack's store. logIn makes the account, then asks the
 * account service whether it accepts the login.
 */
#include "StudyStack.h"

#include "account/AccountService.h"
#include "bank/BankImport.h"

#include <core/AccountClient.h>
#include <filesystem>
#include <net/Deployment.h>
#include <stdexcept>

namespace kestrova::test {
namespace {

StudyStack* g_stack = nullptr;

} // namespace

StudyStack& StudyStack::instance()
{
    if (!g_stack)
        g_stack = new StudyStack;
    return *g_stack;
}

void StudyStack::shutDown()
{
    delete g_stack;
    g_stack = nullptr;
}

StudyStack::StudyStack()
{
    const std::filesystem::path bank = KESTROVA_SHIPPED_BANK_DIR;
    const std::string error =
        services::importBank(m_stack.store(), m_stack.clock(),
                             {bank / "subject1.json", bank / "subject4.json"}, bank / "pictures", nullptr);
    // A non-empty string from the import is its error, so construction fails rather than leaving a
    // stack without the bank.
    if (!error.empty())
        throw std::runtime_error("bank import: " + error);
}

bool StudyStack::logIn(const std::string& name, const std::string& password)
{
    // An account that exists already is simply logged in again.
    services::createAccount(m_stack.store(), {name, password, "您的驾校？", "城东驾校", "驾考学员"}, true,
                            false, services::HashCost::minimal());
    const core::AccountClient account(
        core::serviceRoot(net::deployment().accountHostUrl, std::string(deployment::stack::kServicePath)));
    return account.checkLogin(name, password).outcome == core::AccountOutcome::Accepted;
}

void StudyStack::connectClient() const
{
    m_stack.pointClientHere();
}

void StudyStack::disconnectClient() const
{
    // Port 9 (discard) has no listener on a test machine: every connection is refused at once.
    net::Deployment values = net::deployment();
    // Only the gateway changes; every other deployment value is copied back as it was.
    values.gateway = "127.0.0.1:9";
    net::setDeployment(values);
}

} // namespace kestrova::test
