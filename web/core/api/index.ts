export {
  api,
  errorStatus,
  serviceErrorText,
  renewAccessToken,
  REQUEST_TIMEOUT_MS,
} from './httpClient';
export { plainHttp, trimTrailingSlash } from './plainHttp';
export {
  normalizeUploadsFileName,
  fetchProtectedUploadBlob,
  fetchAnyMediaAsBlobWithAuth,
  displayProfileImage,
  serviceMediaUrl,
  isVideoSource,
} from './media';
export { fileBase64 } from './fileBase64';
