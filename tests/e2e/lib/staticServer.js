// The static server moved to the shared test launcher.
export { resolveStaticPath, startStaticServer } from '../../lib/staticServer.js';
