/** Capture constraints of calls (and voice rooms): the chosen devices, exactly, or the defaults. */

export function audioConstraints(micDeviceId: string | null): MediaTrackConstraints {
  const processing = { echoCancellation: true, noiseSuppression: true, autoGainControl: true };
  return micDeviceId ? { deviceId: { exact: micDeviceId }, ...processing } : processing;
}

export function videoConstraints(cameraDeviceId: string | null): MediaTrackConstraints {
  const size = { width: { ideal: 1280 }, height: { ideal: 720 } };
  return cameraDeviceId
    ? { deviceId: { exact: cameraDeviceId }, ...size }
    : { ...size, facingMode: 'user' };
}

/**
 * The shared screen: the source the host listed, at most 1920 × 1080 and 30 frames per second;
 * with none listed, the webview's own screen capture with the same limits. Test builds cannot
 * hand a listed source to Chromium's fake capture, so they always use the latter.
 */
export function captureScreenSource(sourceId: string | null): Promise<MediaStream> {
  if (sourceId === null || __VELMORA_TEST_HOOKS__) {
    return navigator.mediaDevices.getDisplayMedia({
      audio: false,
      video: { width: { max: 1920 }, height: { max: 1080 }, frameRate: { max: 30 } },
    });
  }
  const desktop = {
    mandatory: {
      chromeMediaSource: 'desktop',
      chromeMediaSourceId: sourceId,
      maxWidth: 1920,
      maxHeight: 1080,
      maxFrameRate: 30,
    },
  };
  return navigator.mediaDevices.getUserMedia({
    audio: false,
    video: desktop as MediaTrackConstraints,
  });
}
