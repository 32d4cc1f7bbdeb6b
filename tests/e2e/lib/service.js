/** The stand-in service of the end-to-end tests: the shared launcher's, restartable on the same port and data. */
export { ServiceProcess } from '../../lib/service.js';
