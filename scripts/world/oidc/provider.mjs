// The OpenID provider of the end-to-end tests, on loopback only: one public client that must use
// PKCE with S256, the redirect "http://localhost:4000/", JWT access tokens that carry the
// "userId" and "customerId" claims the application reads, and refresh tokens. Sign-in runs
// through the provider's development interactions, which a test drives over plain HTTP:
// POST /interaction/<uid> with prompt=login&login=<account>, then with prompt=consent.
//
//   node provider.mjs --port N [--client-id ID] [--access-ttl SECONDS]
import Provider from 'oidc-provider';

function argument(name, fallback) {
  const i = process.argv.indexOf(`--${name}`);
  return i > 0 && i + 1 < process.argv.length ? process.argv[i + 1] : fallback;
}

const port = Number(argument('port', '9011'));
const clientId = argument('client-id', 'corvina-agent-app');
const accessTtl = Number(argument('access-ttl', '3600'));
const issuer = `http://127.0.0.1:${port}`;
const apiResource = 'urn:vennari:graphql';

// Test accounts: the login name is the account id; each belongs to one customer.
const accounts = {
  'agent@example.test': {userId: 'user-1', customerId: 'customer-1'},
  'other@example.test': {userId: 'user-2', customerId: 'customer-2'},
};

const provider = new Provider(issuer, {
  clients: [{
    client_id: clientId,
    token_endpoint_auth_method: 'none',
    application_type: 'web',
    redirect_uris: ['http://localhost:4000/'],
    post_logout_redirect_uris: ['http://localhost:4000/'],
    grant_types: ['authorization_code', 'refresh_token'],
    response_types: ['code'],
  }],
  pkce: {required: () => true},
  routes: {
    authorization: '/connect/authorize',
    token: '/connect/token',
    end_session: '/connect/endsession',
  },
  // The desktop client asks for the service's own scopes beside the standard ones.
  scopes: ['openid', 'offline_access', 'profile', 'roles', 'permissions', 'read', 'write'],
  features: {
    devInteractions: {enabled: true},
    // Like the service's identity server, a valid id_token_hint ends the session without asking:
    // the confirmation form submits itself, ending the whole session ("logout=yes").
    rpInitiatedLogout: {
      enabled: true,
      logoutSource: async (ctx, form) => {
        const confirm = form.replace('</form>', '<input type="hidden" name="logout" value="yes"/></form>');
        ctx.body = `<!DOCTYPE html><html><head><title>Signing out</title></head><body>${confirm}` +
          '<script>document.forms[0].submit()</script></body></html>';
      },
    },
    resourceIndicators: {
      enabled: true,
      defaultResource: async () => apiResource,
      useGrantedResource: async () => true,
      getResourceServerInfo: async () => ({
        scope: 'api',
        audience: apiResource,
        accessTokenTTL: accessTtl,
        accessTokenFormat: 'jwt',
      }),
    },
  },
  // Refresh tokens for the desktop client without asking for consent to offline access.
  issueRefreshToken: async (ctx, client) => client.grantTypeAllowed('refresh_token'),
  extraTokenClaims: async (ctx, token) => {
    const account = accounts[token.accountId];
    return account ? {userId: account.userId, customerId: account.customerId} : undefined;
  },
  findAccount: async (ctx, id) => accounts[id] ? {accountId: id, claims: async () => ({sub: id})} : undefined,
  ttl: {AccessToken: accessTtl, RefreshToken: 14 * 24 * 3600},
  cookies: {keys: ['vennari-test-world-cookie-key']},
});
provider.proxy = false;

// What the tests check of the browser's visits, never a query value: the end-session steps (and
// whether a hint came along) and each time the sign-in form is shown.
provider.use(async (ctx, next) => {
  await next();
  if (ctx.path.startsWith('/connect/endsession'))
    console.log(`END_SESSION ${ctx.method} ${ctx.path} hint=${ctx.query.id_token_hint ? 'present' : 'absent'} status=${ctx.status}`);
  if (ctx.method === 'GET' && ctx.path.startsWith('/interaction/') && typeof ctx.body === 'string' &&
      ctx.body.includes('name="login"'))
    console.log('LOGIN_FORM_SHOWN');
});

provider.listen(port, '127.0.0.1');
console.log(`READY ${issuer}`);
